// Outline files shared by the fonts drawn from them, and their glyph-name
// index.
#include "drivers/outline_face.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "drivers/encoding_file.h"

namespace {

// One name of the index: the glyph and where its name starts in the text.
struct NameSlot {
  uint32_t glyphPlusOne;  // 0: an empty slot
  uint32_t offset;
};

}  // namespace

struct OutlineFace {
  OutlineFace* next;
  char* path;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  uint8_t* bytes;
  FT_Face face;
  int users;
  bool indexed;
  NameSlot* slots;  // open addressing; the count is a power of two
  size_t slotMask;
  char* names;      // every name, each ended by a zero byte
};

namespace {

OutlineFace* held = nullptr;

uint64_t HashName(const char* name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
  return hash;
}

bool SameFile(const OutlineFace* o, const struct stat& st) {
  return st.st_dev == o->device && st.st_ino == o->inode && st.st_size == o->size &&
         st.st_mtim.tv_sec == o->modified.tv_sec && st.st_mtim.tv_nsec == o->modified.tv_nsec;
}

// The index of every glyph's name, the first glyph of a name kept: the
// answers FT_Get_Name_Index gives by searching the names one by one.
bool BuildIndex(OutlineFace* o) {
  const FT_Face face = o->face;
  const long count = FT_HAS_GLYPH_NAMES(face) ? face->num_glyphs : 0;
  size_t slotCount = 16;
  while (slotCount < 2 * static_cast<size_t>(count)) slotCount *= 2;
  size_t textSize = 0, textCapacity = 4096;
  o->slots = static_cast<NameSlot*>(calloc(slotCount, sizeof(NameSlot)));
  o->names = static_cast<char*>(malloc(textCapacity));
  if (o->slots == nullptr || o->names == nullptr) return false;
  o->slotMask = slotCount - 1;
  for (long glyph = 0; glyph < count; ++glyph) {
    char name[kGlyphNameSize];
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(glyph), name, sizeof name) != 0) continue;
    const size_t length = strlen(name);
    // A name that fills the buffer may have been cut; no encoding name is
    // that long, so it can never be asked for.
    if (length == 0 || length + 1 >= sizeof name) continue;
    size_t slot = HashName(name) & o->slotMask;
    bool seen = false;
    for (; o->slots[slot].glyphPlusOne != 0; slot = (slot + 1) & o->slotMask)
      if (strcmp(o->names + o->slots[slot].offset, name) == 0) {
        seen = true;
        break;
      }
    if (seen) continue;
    if (textSize + length + 1 > textCapacity) {
      textCapacity = 2 * (textSize + length + 1);
      auto* larger = static_cast<char*>(realloc(o->names, textCapacity));
      if (larger == nullptr) return false;
      o->names = larger;
    }
    memcpy(o->names + textSize, name, length + 1);
    o->slots[slot] = NameSlot{static_cast<uint32_t>(glyph) + 1, static_cast<uint32_t>(textSize)};
    textSize += length + 1;
  }
  return true;
}

}  // namespace

OutlineFace* FindOutlineFace(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return nullptr;
  for (OutlineFace* o = held; o != nullptr; o = o->next)
    if (strcmp(o->path, path) == 0 && SameFile(o, st)) {
      ++o->users;
      return o;
    }
  return nullptr;
}

OutlineFace* AddOutlineFace(const char* path, uint8_t* bytes, FT_Face face) {
  auto* o = static_cast<OutlineFace*>(calloc(1, sizeof(OutlineFace)));
  char* copy = strdup(path);
  if (o == nullptr || copy == nullptr) {
    free(o);
    free(copy);
    FT_Done_Face(face);
    free(bytes);
    return nullptr;
  }
  // A file that cannot be looked at now is held under no identity and
  // never found again.
  struct stat st {};
  if (stat(path, &st) != 0) st.st_size = -1;
  o->path = copy;
  o->device = st.st_dev;
  o->inode = st.st_ino;
  o->size = st.st_size;
  o->modified = st.st_mtim;
  o->bytes = bytes;
  o->face = face;
  o->users = 1;
  o->next = held;
  held = o;
  return o;
}

void HoldOutlineFace(OutlineFace* outline) { ++outline->users; }

void ReleaseOutlineFace(OutlineFace* outline) {
  if (outline == nullptr || --outline->users > 0) return;
  for (OutlineFace** link = &held; *link != nullptr; link = &(*link)->next)
    if (*link == outline) {
      *link = outline->next;
      break;
    }
  FT_Done_Face(outline->face);
  free(outline->bytes);
  free(outline->path);
  free(outline->slots);
  free(outline->names);
  free(outline);
}

FT_Face FaceOf(const OutlineFace* outline) { return outline->face; }

int64_t GlyphByName(OutlineFace* outline, const char* name) {
  if (!outline->indexed) {
    if (!BuildIndex(outline)) {
      free(outline->slots);
      free(outline->names);
      outline->slots = nullptr;
      outline->names = nullptr;
      return -1;
    }
    outline->indexed = true;
  }
  for (size_t slot = HashName(name) & outline->slotMask; outline->slots[slot].glyphPlusOne != 0;
       slot = (slot + 1) & outline->slotMask)
    if (strcmp(outline->names + outline->slots[slot].offset, name) == 0)
      return outline->slots[slot].glyphPlusOne - 1;
  return 0;
}
