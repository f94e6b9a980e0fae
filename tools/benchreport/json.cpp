/*
 * Parses JSON text into the Json tree by recursive descent. Document reads one Value and then
 * allows nothing but whitespace, while Value picks Object, Array, String or Number by the first
 * character and recurses with a depth count. The Parser holds a reference to the caller's text and
 * a single byte offset, pos_, that every method advances. Failures return false up the call chain,
 * and the first message is kept and reported with the offset where parsing stopped.
 */
#include "json.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Linear scan in file order; when a key repeats, the first member wins.
const Json* Json::Find(const std::string& key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool Document(Json* value) {
    if (!Value(value, 0)) return false;
    SkipSpace();
    return pos_ == text_.size() || Fail("text after the value");
  }
  std::string error() const { return error_ + " at byte " + std::to_string(pos_); }

 private:
  static constexpr int kMaxDepth = 64;

  // Returns false so callers can write return Fail(...). Messages from outer levels are dropped,
  // so the innermost cause is the one reported.
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) != nullptr) ++pos_;
  }
  bool Literal(const char* word) {
    const std::size_t n = std::strlen(word);
    // compare clamps n to what remains, so a partial word near the end of the text simply fails to
    // match.
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  bool Value(Json* value, int depth) {
    // Depth rises by one for each array or object level, so a value at depth 65 fails instead of
    // recursing further.
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->type = Json::Type::kString;
      return String(&value->text);
    }
    // Only true or false can match here, so the first character tells which one it was.
    if (Literal("true") || Literal("false")) {
      value->type = Json::Type::kBool;
      value->boolean = c == 't';
      return true;
    }
    if (Literal("null")) {
      value->type = Json::Type::kNull;
      return true;
    }
    return Number(value);
  }

  bool Number(Json* value) {
    value->type = Json::Type::kNumber;
    // These words are checked before strtod so the non-finite forms Google Benchmark may print are
    // accepted.
    if (Literal("inf")) return value->number = INFINITY, true;
    if (Literal("-inf")) return value->number = -INFINITY, true;
    if (Literal("nan") || Literal("-nan")) return value->number = NAN, true;
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    // strtod reads from the string's NUL-terminated buffer at pos_ and reports how far it got; end
    // == start means nothing numeric was there.
    value->number = std::strtod(start, &end);
    if (end == start) return Fail("not a value");
    pos_ += static_cast<std::size_t>(end - start);
    return true;
  }

  bool String(std::string* out) {
    ++pos_;  // the opening quote
    out->clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'u':  // only names and messages come this way: keep ASCII, mark the rest
          if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
          {
            const long code = std::strtol(text_.substr(pos_, 4).c_str(), nullptr, 16);
            out->push_back(code < 0x80 ? static_cast<char>(code) : '?');
          }
          pos_ += 4;
          break;
        default:
          out->push_back(e);
          break;
      }
    }
    return Fail("unterminated string");
  }

  bool Array(Json* value, int depth) {
    value->type = Json::Type::kArray;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
    for (;;) {
      // The element is added before it is parsed, so on failure the array ends with a partly
      // filled item while the caller gets false.
      value->items.emplace_back();
      if (!Value(&value->items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == ']') {
        return ++pos_, true;
      } else {
        return Fail("expected , or ] in an array");
      }
    }
  }

  bool Object(Json* value, int depth) {
    value->type = Json::Type::kObject;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
    for (;;) {
      // Needed after a comma, because the loop returns here without skipping whitespace.
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name");
      std::string key;
      if (!String(&key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected :");
      ++pos_;
      Json member;
      if (!Value(&member, depth + 1)) return false;
      // Members are appended in file order; duplicate names are all kept.
      value->members.emplace_back(std::move(key), std::move(member));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == '}') {
        return ++pos_, true;
      } else {
        return Fail("expected , or } in an object");
      }
    }
  }

  // A reference, so the parser must not outlive the text it was built on.
  const std::string& text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool ParseJson(const std::string& text, Json* value, std::string* error) {
  Parser parser(text);
  *value = Json{};
  if (parser.Document(value)) return true;
  if (error != nullptr) *error = parser.error();
  return false;
}
