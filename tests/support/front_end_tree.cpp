// The command's folder of its own, and the scripts that stand for its passes.
#include "support/front_end_tree.h"

#include <filesystem>

#include "support/testutil.h"

namespace testutil {

namespace {

namespace fs = std::filesystem;

// Pass one as the command runs it. The probe asks the built pass one
// whether it knows -S and -L: one that does not answers with its usage.
const char kPassOne[] = R"(real='@REAL@'
if ! "$real" -S -L 1 /nonexistent/probe.dvi 2>&1 >/dev/null | grep -q Usage; then
  exec -a pagerast1 "$real" "$@"
fi
args=() quiet=0 fd=
while (($#)); do
  case $1 in
    -S) ;;
    -L) fd=$2; shift ;;
    -s) quiet=1 ;;
    -m|-p|-l|-P|-d) args+=("$1" "$2"); shift ;;
    --) args+=("$@"); break ;;
    *) args+=("$1") ;;
  esac
  shift
done
# Its messages are held until it ends and then shown, before this script
# ends, so that the command sees them all before pass one's end; a stop
# signal ends it with this script.
err=$(mktemp)
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -f "$err"; exit 143' TERM INT HUP
(exec -a pagerast1 "$real" "${args[@]}" 2>"$err") <&0 &
pid=$!
wait $pid
status=$?
perl -e '
  my ($quiet, $fd, $path) = @ARGV;
  open(my $in, "<", $path) or die;
  local $/;
  my $text = <$in> // "";
  open(my $places, ">&=", $fd) or die "no descriptor $fd";
  while ($text =~ /\[(-?\d+)/g) { print $places "$1\n"; }
  close $places;
  if ($quiet) { $text =~ s/\[-?\d+//g; $text =~ s/\] ?//g; }
  print STDERR $text;' "$quiet" "$fd" "$err" >&2
rm -f "$err"
# A pass one ended by a signal (a broken pipe) ends this script by it too.
if ((status > 128)); then
  trap - TERM INT HUP
  kill -$((status - 128)) $$
fi
exit $status
)";

// Pass two as the command runs it; -F, when the built pass two lacks it,
// is the font list taken out of its messages.
const char kPassTwo[] = R"(real='@REAL@'
if ! "$real" -F -d </dev/null 2>&1 | grep -q Usage; then
  exec -a pagerast2 "$real" "$@"
fi
args=() fonts=1
for a in "$@"; do
  if [[ $a == -F ]]; then fonts=0; else args+=("$a"); fi
done
if ((fonts)); then exec -a pagerast2 "$real" "${args[@]}"; fi
exec -a pagerast2 "$real" "${args[@]}" 2> >(perl -ne '
  if (/^\[fonts:$/) { $skip = 1; next }
  if ($skip) { $skip = 0 if /^\]$/; next }
  print;' >&2)
)";

std::string WithReal(std::string script, const std::string& real) {
  const std::string mark = "@REAL@";
  script.replace(script.find(mark), mark.size(), real);
  return script;
}

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/bash\n" + body);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

std::string MakeFrontEndTree(const std::string& folder, const std::string& passOne, const std::string& passTwo) {
  fs::create_directories(folder);
  const std::string command = folder + "/pagerast";
  fs::copy_file(PAGERAST_BIN, command, fs::copy_options::overwrite_existing);
  WriteScript(folder + "/pagerast1", passOne);
  WriteScript(folder + "/pagerast2", passTwo);
  return command;
}

std::string MakeFrontEndTree(const std::string& folder) {
  return MakeFrontEndTree(folder, WithReal(kPassOne, PAGERAST1_BIN), WithReal(kPassTwo, PAGERAST2_BIN));
}

}  // namespace testutil
