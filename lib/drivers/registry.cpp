// The list of font types.
#include "drivers/registry.h"

#include <cstring>

namespace {

// Keeps one static table of driver records, which name lookup scans in order, so the earlier of
// two equal names would win.
const FontOps* const kFontTypes[] = {
    &PkOps, &GfOps, &PxlOps, &BoxOps, &BlankOps, &TfmOps, &InvisOps, &VfOps, &Type1Ops,
};

}  // namespace

std::span<const FontOps* const> FontTypes() { return kFontTypes; }

// The name must not be null, since strcmp reads it.
const FontOps* FindFontType(const char* name) {
  for (const FontOps* ops : kFontTypes)
    if (strcmp(ops->name, name) == 0) return ops;
  return nullptr;
}
