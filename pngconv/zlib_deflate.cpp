// zlib at a level asked for.
#include "pngconv/zlib_deflate.h"

#include <zlib.h>

#include <climits>

namespace pngconv {

bool ZlibCompress(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out) {
  const size_t before = out.size();
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return false;
  out.resize(before + deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_out = out.data() + before;
  z.avail_out = static_cast<uInt>(out.size() - before);
  // A page's rows may pass what one call of zlib takes: handed in parts.
  const uint8_t* next = data;
  size_t left = size;
  int status = Z_OK;
  do {
    const size_t part = left < UINT_MAX / 2 ? left : UINT_MAX / 2;
    z.next_in = const_cast<Bytef*>(next);
    z.avail_in = static_cast<uInt>(part);
    next += part;
    left -= part;
    status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  } while (left > 0 && status == Z_OK);
  const bool done = status == Z_STREAM_END;
  out.resize(done ? before + z.total_out : before);
  deflateEnd(&z);
  return done;
}

}  // namespace pngconv
