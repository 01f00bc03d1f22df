// Text routines of the trace module: Java String contents as C text, a small regular-expression
// matcher and a prefix comparison.
#include <cstring>

#include "host/trace_streams.h"
#include "host/vamo.h"

// A String object: the character array at 16, the start offset at 24, the length at 28; the
// array's characters begin 16 bytes into it.
char *get_string_const(void *string, char *buffer, int32_t len) {
  auto *s = static_cast<char *>(string);
  char *array;
  int32_t offset, length;
  memcpy(&array, s + 16, sizeof array);
  memcpy(&offset, s + 24, 4);
  memcpy(&length, s + 28, 4);
  int32_t n = length < len - 1 ? length : len - 1;
  if (n < 0) n = 0;
  for (int32_t i = 0; i < n; i++) {
    uint16_t ch;
    memcpy(&ch, array + 16 + 2 * int64_t(offset + i), 2);
    buffer[i] = static_cast<char>(ch & 0xff);
  }
  if (len > 0) buffer[n] = 0;
  return buffer;
}

int checkthread_strcmp_Object2CString(void *string, const char *text) {
  char buffer[100];
  buffer[0] = 0;
  if (vamo_Object2CString) vamo_Object2CString(string, buffer, sizeof buffer);
  buffer[sizeof buffer - 1] = 0;
  return strcmp(buffer, text);
}

// ---- The matcher ----

// One pattern element: a literal (possibly escaped), '.', or a bracketed class. cl is its length
// in pattern characters.
namespace {
int element_length(const char *p) {
  if (p[0] == '\\' && p[1]) return 2;
  if (p[0] == '[') {
    const char *q = p + 1;
    if (*q == '^') q++;
    if (*q == ']') q++;  // a leading ']' is literal
    while (*q && *q != ']') q++;
    return *q ? int(q - p + 1) : 1;
  }
  return 1;
}

int element_matches(const char *c, int cl, int ch) {
  if (!ch) return 0;
  if (cl == 2 && c[0] == '\\') return c[1] == ch;
  if (cl > 1 && c[0] == '[') return matchclass(c, cl, ch);
  return c[0] == '.' || c[0] == ch;
}
}  // namespace

int matchclass(const char *c, int cl, int ch) {
  const char *p = c + 1, *end = c + cl - 1;  // between the brackets
  bool negate = false;
  if (p < end && *p == '^') {
    negate = true;
    p++;
  }
  bool found = false;
  for (bool first = true; p < end; first = false) {
    char lo = *p;
    if (lo == '\\' && p + 1 < end) lo = *++p;
    else if (lo == ']' && !first) break;
    if (p + 2 < end && p[1] == '-') {
      char hi = p[2];
      if (ch >= lo && ch <= hi) found = true;
      p += 3;
    } else {
      if (ch == lo) found = true;
      p++;
    }
  }
  return found != negate;
}

int matchstar(const char *c, int cl, const char *pattern, const char *text) {
  do {
    if (matchhere(pattern, text)) return 1;
  } while (element_matches(c, cl, *text++));
  return 0;
}

int matchhere(const char *pattern, const char *text) {
  if (!pattern[0]) return 1;
  if (pattern[0] == '$' && !pattern[1]) return *text == 0;
  int cl = element_length(pattern);
  if (pattern[cl] == '*') return matchstar(pattern, cl, pattern + cl + 1, text);
  if (element_matches(pattern, cl, *text)) return matchhere(pattern + cl, text + 1);
  return 0;
}

int regexpmatch(const char *pattern, const char *text) {
  if (pattern[0] == '^') return matchhere(pattern + 1, text);
  return matchhere(pattern, text);
}

int strmatch(const char *text, const char *pattern) {
  size_t n = strlen(pattern);
  if (n && pattern[n - 1] == '%') return strncmp(text, pattern, n - 1);
  return strcmp(text, pattern);
}
