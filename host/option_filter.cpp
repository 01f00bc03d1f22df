// Method and class filters of the option store.
//
// A stored filter is a list of pairs C}{M}{C}{M...: a class pattern, then a method pattern that
// may end in a signature ("(I)V", compared whole). Patterns are globs anchored at both ends:
//   ^        at the very start negates the whole pattern
//   | : ;    separate alternatives (a ';' inside a literal run is an ordinary character)
//   ? *      a wildcard run: each '?' takes one character, a '*' lets the run take any number more
//   [...]    one character of a set: ranges a-z (either order), a leading '^' complements, '\'
//            quotes the next character, a '-' last before ']' is literal
//   \c       the character c literally
// An empty pattern (or one of only separators or '^') matches nothing. The filter text is only
// read, so threads may match the same filter at once.
#include <cstring>
#include <vector>

#include "host/options.h"

namespace {

enum ElementKind : uint8_t { kWild, kSet, kLiteral };

struct Element {
  ElementKind kind;
  bool star;            // wildcard run holds a '*'
  uint32_t length;      // characters consumed: '?' count, 1 for a set, literal length
  const char *text;     // literal: its pattern text (escapes still in it)
  const char *text_end;
  uint8_t set[32];      // set: bit c for character c
  bool rest_has_star;   // some later element of the alternative is a wildcard run with '*'
  uint32_t rest_length; // characters the later elements consume when none has a '*'
};

bool is_separator(char c) { return c == '|' || c == ':' || c == ';'; }

void set_add(uint8_t *set, unsigned c) { set[c >> 3] |= uint8_t(1u << (c & 7)); }

// Parses one alternative starting at p; returns the position after it.
const char *parse_alternative(const char *p, const char *end, std::vector<Element> &out) {
  out.clear();
  while (p < end && !is_separator(*p)) {
    Element e{};
    if (*p == '?' || *p == '*') {
      e.kind = kWild;
      for (; p < end && (*p == '?' || *p == '*'); p++) {
        if (*p == '*') e.star = true;
        else e.length++;
      }
    } else if (*p == '[') {
      e.kind = kSet;
      e.length = 1;
      p++;
      bool complement = p < end && *p == '^';
      if (complement) p++;
      while (p < end && *p != ']') {
        unsigned c = uint8_t(*p++);
        if (c == '\\' && p < end) c = uint8_t(*p++);
        if (p + 1 < end && *p == '-' && p[1] != ']') {
          p++;
          unsigned d = uint8_t(*p++);
          if (d == '\\' && p < end) d = uint8_t(*p++);
          unsigned lo = c < d ? c : d, hi = c < d ? d : c;
          for (unsigned x = lo; x <= hi; x++) set_add(e.set, x);
        } else {
          set_add(e.set, c);
        }
      }
      if (p < end) p++;  // the ']'
      if (complement)
        for (uint8_t &b : e.set) b = uint8_t(~b);
    } else {
      e.kind = kLiteral;
      e.text = p;
      while (p < end && *p != '*' && *p != '?' && *p != '[' && *p != ':' && *p != '|') {
        if (*p == '\\' && p + 1 < end) p++;
        p++;
        e.length++;
      }
      e.text_end = p;
    }
    out.push_back(e);
  }
  bool star = false;
  uint32_t length = 0;
  for (size_t i = out.size(); i-- > 0;) {
    out[i].rest_has_star = star;
    out[i].rest_length = length;
    if (out[i].kind == kWild && out[i].star) star = true;
    length += out[i].length;
  }
  return p;
}

bool literal_matches(const Element &e, const uint8_t *t) {
  for (const char *p = e.text; p < e.text_end; p++, t++) {
    if (*p == '\\' && p + 1 < e.text_end) p++;
    if (uint8_t(*p) != *t) return false;
  }
  return true;
}

bool match_from(const std::vector<Element> &el, size_t i, const uint8_t *t, size_t pos,
                size_t len) {
  for (; i < el.size(); i++) {
    const Element &e = el[i];
    if (e.kind == kLiteral) {
      if (len - pos < e.length || !literal_matches(e, t + pos)) return false;
      pos += e.length;
    } else if (e.kind == kSet) {
      if (pos >= len || !(e.set[t[pos] >> 3] & (1u << (t[pos] & 7)))) return false;
      pos++;
    } else {
      if (len - pos < e.length) return false;
      pos += e.length;
      if (!e.star) continue;
      if (!e.rest_has_star) {
        // The rest has a fixed length: it must match the last characters of the name.
        if (len - pos < e.rest_length) return false;
        return match_from(el, i + 1, t, len - e.rest_length, len);
      }
      for (size_t q = pos; q < len; q++)
        if (match_from(el, i + 1, t, q, len)) return true;
      return false;
    }
  }
  return pos == len;
}

bool glob_matches(const char *p, const char *end, const char *name) {
  if (!name) name = "";
  bool negate = p < end && *p == '^';
  if (negate) p++;
  const uint8_t *t = reinterpret_cast<const uint8_t *>(name);
  size_t len = strlen(name);
  std::vector<Element> el;
  bool any_alternative = false, matched = false;
  while (p < end) {
    while (p < end && is_separator(*p)) p++;
    if (p >= end) break;
    p = parse_alternative(p, end, el);
    any_alternative = true;
    if (match_from(el, 0, t, 0, len)) {
      matched = true;
      break;
    }
  }
  if (!any_alternative) return false;
  return matched != negate;
}

int walk_filter(const char *filter, const char *class_name, const char *method_name,
                const char *signature, bool class_only) {
  const char *p = filter;
  for (;;) {
    const char *c = p;
    while (*p && *p != '}') p++;
    if (!*p) return 0;  // a class pattern without a method part ends the list
    const char *c_end = p++;
    if (*p == '{') p++;
    const char *m = p;
    while (*p && *p != '}' && *p != '(') p++;
    const char *m_end = p;
    const char *sig = nullptr, *sig_end = nullptr;
    if (*p == '(') {
      sig = p;
      while (*p && *p != '}') p++;
      sig_end = p;
    }
    bool ok = glob_matches(c, c_end, class_name);
    if (ok && !class_only) {
      ok = glob_matches(m, m_end, method_name);
      if (ok && sig) {
        size_t n = size_t(sig_end - sig);
        ok = signature && strlen(signature) == n && memcmp(signature, sig, n) == 0;
      }
    }
    if (ok) return 1;
    if (!*p) return 0;
    p++;
    if (*p == '{') p++;
  }
}

}  // namespace

int checkMethod(const char *filter, const char *class_name, const char *method_name,
                const char *signature) {
  return filter ? walk_filter(filter, class_name, method_name, signature, false) : 0;
}

int checkClass(const char *filter, const char *class_name) {
  return filter ? walk_filter(filter, class_name, nullptr, nullptr, true) : 0;
}
