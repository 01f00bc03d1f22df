// Java strings: creation from modified UTF-8 or UTF-16, the intern table, and conversion back.
// A String is {char[] value, int offset, int count, int hash}; strings the VM creates have
// offset 0 and a value array of exactly count characters.
#include "vm/strings.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vm/exceptions.h"

namespace {

constexpr int STRING_HASH = 0x20;

inline uint16_t *char_data(void *arr) { return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(arr) + ARRAY_DATA_OFFSET); }

// Decodes modified UTF-8 (also the standard 4-byte form, as surrogate pairs); malformed bytes
// become U+FFFD.
void decode_utf8(const char *s, std::vector<uint16_t> &out) {
  auto *p = reinterpret_cast<const uint8_t *>(s);
  // A zero byte ends the input, while an embedded U+0000 arrives as C0 80 and takes the two-byte
  // branch. The continuation tests run left to right, so a sequence cut short by the terminator
  // fails before anything past it is read.
  while (*p) {
    uint32_t c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<uint16_t>(c));
      p++;
    } else if ((c & 0xe0) == 0xc0 && (p[1] & 0xc0) == 0x80) {
      out.push_back(static_cast<uint16_t>((c & 0x1f) << 6 | (p[1] & 0x3f)));
      p += 2;
    } else if ((c & 0xf0) == 0xe0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80) {
      out.push_back(static_cast<uint16_t>((c & 0x0f) << 12 | (p[1] & 0x3f) << 6 | (p[2] & 0x3f)));
      p += 3;
    } else if ((c & 0xf8) == 0xf0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80 && (p[3] & 0xc0) == 0x80) {
      uint32_t cp = (c & 0x07) << 18 | (p[1] & 0x3f) << 12 | (p[2] & 0x3f) << 6 | (p[3] & 0x3f);
      // Code points above U+FFFF need two units: U+1F600 less 0x10000 is 0xf600, whose upper bits
      // 0x3d give d83d and whose low ten bits 0x200 give de00.
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xdc00 + (cp & 0x3ff)));
      p += 4;
    } else {
      // Just one byte is skipped, so decoding picks up again at the next valid lead byte.
      out.push_back(0xfffd);
      p++;
    }
  }
}

std::mutex intern_lock;
// Keyed by the Java hash, with duplicates allowed because different strings can share one: "Aa"
// and "BB" both hash to 2112. Created by the first vm_intern.
std::unordered_multimap<int32_t, void *> *interned;

}  // namespace

// The string must not be null. The offset counts characters, not bytes, and the result is not
// zero-terminated, so it goes together with vm_string_length.
const uint16_t *vm_string_chars(void *str) {
  void *value = *reinterpret_cast<void **>(static_cast<uint8_t *>(str) + STRING_VALUE);
  int32_t offset = *reinterpret_cast<int32_t *>(static_cast<uint8_t *>(str) + STRING_OFFSET);
  if (!value) return nullptr;
  return char_data(value) + offset;
}

int32_t vm_string_length(void *str) { return *reinterpret_cast<int32_t *>(static_cast<uint8_t *>(str) + STRING_COUNT); }

int32_t vm_chars_hash(const uint16_t *chars, int32_t n) {
  // Unsigned arithmetic wraps as Java's int does, where signed overflow would be undefined. "ab"
  // gives 31 * 97 + 98 = 3105.
  uint32_t h = 0;
  for (int32_t i = 0; i < n; i++) h = 31 * h + chars[i];
  return static_cast<int32_t>(h);
}

void *vm_new_string_chars(ExecEnv *ee, const uint16_t *chars, int32_t n) {
  void *value = vm_alloc_array(ee, T_CHAR, n, nullptr);
  if (!value) {
    vm_throw_oom(ee);
    return nullptr;
  }
  // An empty string may come with a null chars pointer, as from an empty vector, so the copy is
  // skipped.
  if (n) memcpy(char_data(value), chars, 2ull * static_cast<size_t>(n));
  void *s = vm_alloc_object(ee, vm_class_String);
  if (!s) {
    vm_throw_oom(ee);
    return nullptr;
  }
  auto *b = static_cast<uint8_t *>(s);
  *reinterpret_cast<void **>(b + STRING_VALUE) = value;
  *reinterpret_cast<int32_t *>(b + STRING_OFFSET) = 0;
  *reinterpret_cast<int32_t *>(b + STRING_COUNT) = n;
  // The hash is cleared only if the String class has room for it. instance_size counts from
  // OBJ_FIELDS_OFFSET, so the field's end, 0x24, is reduced by that offset.
  if (vm_class_String->instance_size >= STRING_HASH + 4 - OBJ_FIELDS_OFFSET)
    *reinterpret_cast<int32_t *>(b + STRING_HASH) = 0;
  return s;
}

void *vm_new_string_utf(ExecEnv *ee, const char *modified_utf8) {
  std::vector<uint16_t> chars;
  decode_utf8(modified_utf8 ? modified_utf8 : "", chars);
  return vm_new_string_chars(ee, chars.data(), static_cast<int32_t>(chars.size()));
}

void *vm_intern(ExecEnv *ee, void *str) {
  (void)ee;
  const uint16_t *c = vm_string_chars(str);
  int32_t n = vm_string_length(str);
  int32_t h = vm_chars_hash(c, n);
  // Search and insertion share one locked section, otherwise two threads could each add their own
  // copy of the same text.
  std::lock_guard<std::mutex> g(intern_lock);
  if (!interned) interned = new std::unordered_multimap<int32_t, void *>(4096);
  auto range = interned->equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    void *o = it->second;
    if (vm_string_length(o) == n && (n == 0 || memcmp(vm_string_chars(o), c, 2ull * static_cast<size_t>(n)) == 0)) return o;
  }
  interned->emplace(h, str);
  return str;
}

// Output is cut at a whole character and always terminated when size is not 0. With size 4, two
// characters of two bytes each yield only the first, since the second would leave no room for the
// zero. U+0000 becomes C0 80, and surrogates are encoded singly, three bytes each.
char *vm_utf_from_chars(const uint16_t *chars, int32_t n, char *buf, size_t size) {
  if (size == 0) return buf;
  size_t o = 0;
  for (int32_t i = 0; i < n; i++) {
    uint16_t c = chars[i];
    if (c != 0 && c < 0x80) {
      if (o + 1 >= size) break;
      buf[o++] = static_cast<char>(c);
    } else if (c < 0x800) {
      if (o + 2 >= size) break;
      buf[o++] = static_cast<char>(0xc0 | (c >> 6));
      buf[o++] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
      if (o + 3 >= size) break;
      buf[o++] = static_cast<char>(0xe0 | (c >> 12));
      buf[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      buf[o++] = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  buf[o] = 0;
  return buf;
}

char *vm_string_utf(void *str, char *buf, int size) {
  if (!str) {
    if (size > 0) buf[0] = 0;
    return buf;
  }
  return vm_utf_from_chars(vm_string_chars(str), vm_string_length(str), buf, static_cast<size_t>(size));
}

// Counts bytes by the same ranges as vm_utf_from_chars, without the terminator, so a buffer for
// the full text needs one more.
int32_t vm_string_utf_length(void *str) {
  const uint16_t *c = vm_string_chars(str);
  int32_t n = vm_string_length(str), len = 0;
  for (int32_t i = 0; i < n; i++) len += (c[i] != 0 && c[i] < 0x80) ? 1 : c[i] < 0x800 ? 2 : 3;
  return len;
}

bool vm_string_equals_ascii(void *str, const char *s) {
  int32_t n = vm_string_length(str);
  const uint16_t *c = vm_string_chars(str);
  for (int32_t i = 0; i < n; i++)
    if (!s[i] || c[i] != static_cast<uint8_t>(s[i])) return false;
  // The loop has matched n characters; this rejects an s that goes on longer.
  return s[n] == 0;
}

// vm_for_each_interned takes no lock itself, so a caller that needs a stable table holds this one
// around the walk. Calling vm_intern meanwhile from the same thread would deadlock.
void vm_intern_table_lock() { intern_lock.lock(); }
void vm_intern_table_unlock() { intern_lock.unlock(); }
void vm_for_each_interned(void (*fn)(void *str, void *arg), void *arg) {
  if (!interned) return;
  for (auto &e : *interned) fn(e.second, arg);
}
