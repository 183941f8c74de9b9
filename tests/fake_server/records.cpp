/*
 * Turns stored JSON items into the JSON text of API answers, driven by schema tables. appendRecord
 * walks the fields of a schema in order, looks up each key in the item and passes the value to
 * appendValue, which writes it by kind and comes back to appendRecord for nested records. Missing
 * or wrongly typed values turn into defaults rather than errors. The functions append to one
 * string owned by the caller, so nested records and lists need no buffers of their own. The tables
 * at the end decide which keys go out and in which order.
 */
#include "fake_server/records.h"

#include "base/jsonbytes.h"

namespace trevok::fake {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

constexpr auto T = FieldKind::Text;
constexpr auto I = FieldKind::Int;
constexpr auto B = FieldKind::Bool;

// Gives null for an absent key and also when the item is no object, so callers need one check for
// both. A stored JSON null comes back as a non-null pointer to a null value.
const json* fieldOf(const json& item, const char* key) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(key);
  return it == item.end() ? nullptr : &*it;
}

// Floats are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Null, texts and other types give
// 0.
long long intOf(const json* v) {
  if (v && v->is_number_integer()) return v->get<long long>();
  if (v && v->is_number_float()) return static_cast<long long>(v->get<double>());
  return 0;
}

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // The leading bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
  // 3, 11110xxx is 4. A continuation byte or another value cannot start a sequence and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  // Keeps the payload bits of the first byte, then adds six bits per continuation byte. For E2 82
  // AC: 2, then 0x82, then 0x20AC.
  unsigned cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3f);
  // The smallest code point that needs n bytes, indexed by n. It rejects overlong forms: C0 80
  // decodes to 0, below 0x80. Values above 0x10FFFF and the surrogates D800 to DFFF are no valid
  // UTF-8 either.
  static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// Writes the value alone; the key and the comma before it come from appendRecord. v may be null
// for each kind except Raw, and a value of the wrong type is written like a missing one: "" for a
// text, 0, false or [].
void appendValue(std::string& out, const json* v, const Field& f) {
  switch (f.kind) {
    case FieldKind::Text:
      appendJsonText(out, v && v->is_string() ? v->get_ref<const std::string&>() : std::string());
      return;
    case FieldKind::Int: out += std::to_string(intOf(v)); return;
    case FieldKind::Bool: out += v && v->is_boolean() && v->get<bool>() ? "true" : "false"; return;
    case FieldKind::Texts:
    case FieldKind::Records: {
      out += '[';
      bool first = true;
      if (v && v->is_array())
        for (const auto& e : *v) {
          // Skipped before the comma is written, so ["a",1,"b"] becomes ["a","b"] without a stray
          // comma. In a list of records, an element that is no object is kept and comes out as a
          // record of defaults.
          if (f.kind == FieldKind::Texts && !e.is_string()) continue;
          if (!first) out += ',';
          first = false;
          if (f.kind == FieldKind::Texts)
            appendJsonText(out, e.get_ref<const std::string&>());
          else
            appendRecord(out, e, *f.sub);
        }
      out += ']';
      return;
    }
    // Dereferences v without a check: appendRecord has already left out Raw fields that are absent
    // or null.
    case FieldKind::Raw: out += jsonbytes::dump(*v); return;
  }
}

// Decides what omitEmpty leaves out. It follows the defaults of appendValue: a value of the wrong
// type counts as empty because it would be written as the zero value anyway. A list of texts is
// judged by its stored size, before elements that are no texts are dropped.
bool isEmpty(const json* v, const Field& f) {
  if (!v || v->is_null()) return true;
  switch (f.kind) {
    case FieldKind::Text: return !v->is_string() || v->get_ref<const std::string&>().empty();
    case FieldKind::Int: return intOf(v) == 0;
    case FieldKind::Bool: return !v->is_boolean() || !v->get<bool>();
    case FieldKind::Texts:
    case FieldKind::Records: return !v->is_array() || v->empty();
    case FieldKind::Raw: return false;
  }
  return true;
}

}  // namespace

// Writes text as a quoted JSON string. Quotes, backslashes and control characters are escaped;
// bytes from 0x80 up are copied unchanged, whether or not they form valid UTF-8.
void appendJsonText(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Plain characters go out in runs.
    size_t run = i;
    // The run ends before a byte that needs a closer look. When it is empty, text[i] is such a
    // byte and the code below handles it, so each pass moves i forward.
    while (run < text.size()) {
      unsigned char r = static_cast<unsigned char>(text[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A valid sequence is copied whole; otherwise one byte is copied and the scan resumes at the
      // next, which may start a valid sequence.
      size_t n = utf8Length(text, i);
      if (n == 0) {
        out += text[i];  // texts are stored byte for byte and answered as they are
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Writes one object with the schema's keys only. With the Category schema,
// {"id":"c1","position":2,"x":1} gives
// {"id":"c1","entity_type":"","name":"","prefix":"","position":2}. Keys are written without
// escaping, so a schema key must not contain quotes, backslashes or control characters.
void appendRecord(std::string& out, const json& item, const Schema& schema) {
  out += '{';
  bool first = true;
  for (const auto& f : schema) {
    const json* v = fieldOf(item, f.key);
    if (f.kind == FieldKind::Raw && (!v || v->is_null())) continue;
    if (f.omitEmpty && isEmpty(v, f)) continue;
    if (!first) out += ',';
    // Cleared only once a field is really written, so left-out fields at the start cause no
    // leading comma.
    first = false;
    out += '"';
    out += f.key;
    out += "\":";
    appendValue(out, v, f);
  }
  out += '}';
}

std::string recordText(const json& item, const Schema& schema) {
  std::string out;
  appendRecord(out, item, schema);
  return out;
}

// Parses the text that appendRecord wrote, so both forms follow the same rules. ordered_json keeps
// the schema's key order, where plain json would sort the keys.
ojson project(const json& item, const Schema& schema) { return ojson::parse(recordText(item, schema)); }

namespace records {

// Order matters in these tables, as it is the key order of the answer. A const at namespace scope
// is local to its file by default; the extern declarations in records.h make these visible to
// other files.
const Schema ServerVersion{{"version", T}, {"api_level", I}};
// The token is Raw, so it appears only for an item that holds one; as Text it would show up as ""
// in each user.
const Schema User{{"id", T},     {"username", T},          {"email", T}, {"display_name", T}, {"is_admin", B},
                  {"status", T}, {"token", FieldKind::Raw}};
const Schema Product{
    {"id", T},         {"name", T},      {"description", T}, {"estimation_mode", T}, {"workflow_mode", T},
    {"created_at", T}, {"updated_at", T}};
const Schema Member{{"user_id", T}, {"username", T}, {"role", T}};
const Schema Category{{"id", T}, {"entity_type", T}, {"name", T}, {"prefix", T}, {"position", I}};
const Schema Status{{"id", T},         {"entity_type", T}, {"name", T},     {"position", I},
                    {"is_default", B}, {"is_closed", B},   {"is_active", B}};
const Schema Sprint{{"id", T}, {"name", T}, {"status", T}, {"start_date", T}, {"end_date", T}};
const Schema Milestone{{"id", T}, {"name", T}, {"type", T}, {"due_date", T}};
const Schema PyramidLevel{{"id", T}, {"parent_id", T}, {"name", T}};
const Schema RuntimeEnvironment{{"id", T}, {"name", T}};
// Only the identifier is written regardless of its value; the other keys vanish when empty.
// {"identifier":"D-1","title":""} stays {"identifier":"D-1"}.
const Schema DocumentRef{{"id", T, true}, {"identifier", T}, {"title", T, true}, {"state", T, true}};
const Schema Requirement{{"id", T},
                         {"identifier", T},
                         {"sequence_number", I},
                         {"product_id", T},
                         {"kind", T},
                         {"parent_id", T},
                         {"category_id", T},
                         {"title", T},
                         {"description", T},
                         {"definition_of_done", T},
                         {"status_id", T},
                         {"milestone_id", T},
                         {"sprint_id", T},
                         {"estimation", T},
                         {"priority", I},
                         {"is_coarse", B},
                         {"is_active", B},
                         {"archived", B},
                         {"archived_at", T},
                         {"created_at", T},
                         {"updated_at", T},
                         {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema Constraint{{"id", T},
                        {"identifier", T},
                        {"product_id", T},
                        {"category_id", T},
                        {"sequence_number", I},
                        {"title", T},
                        {"description", T},
                        {"compliance_state", T},
                        {"milestone_id", T},
                        {"priority", I},
                        {"created_at", T},
                        {"updated_at", T},
                        {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema Defect{{"id", T},           {"product_id", T},  {"identifier", T},     {"sequence_number", I},
                    {"title", T},        {"description", T}, {"criticality", T},    {"status_id", T},
                    {"milestone_id", T}, {"sprint_id", T},   {"environment_id", T}, {"estimation", T},
                    {"priority", I},     {"is_active", B},   {"archived", B},       {"archived_at", T},
                    {"created_at", T},   {"updated_at", T}};
const Schema DefectLink{{"id", T}, {"target_type", T}, {"target_id", T}};
const Schema Component{{"id", T}, {"name", T}, {"description", T}, {"milestone_id", T}};
const Schema Capability{{"id", T}, {"component_id", T}, {"name", T}, {"description", T}, {"milestone_id", T}};
const Schema Comment{{"id", T}, {"user_id", T}, {"body", T}, {"created_at", T}};
const Schema TestCase{{"id", T},
                      {"component_id", T},
                      {"capability_id", T},
                      {"title", T},
                      {"description", T},
                      {"execution_mode", T},
                      {"test_identifier", T},
                      {"pyramid_level_id", T},
                      {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema CampaignResult{{"id", T},         {"campaign_id", T},    {"test_case_id", T},
                            {"test_title", T}, {"environment_id", T}, {"environment_name", T},
                            {"status", T},     {"defect_id", T},      {"executed_at", T}};
const Schema Campaign{{"id", T},        {"name", T},    {"description", T}, {"status", T},
                      {"starts_at", T}, {"ends_at", T}, {"closed_at", T}};
const Schema Document{{"id", T},
                      {"identifier", T},
                      {"product_id", T},
                      {"sequence_number", I},
                      {"title", T},
                      {"body", T},
                      {"format", T},
                      {"state", T},
                      {"superseded_by_id", T},
                      {"component_id", T},
                      {"capability_id", T},
                      {"milestone_id", T},
                      {"revision", I},
                      {"file_name", T},
                      {"created_at", T},
                      {"updated_at", T}};
const Schema NamedRef{{"id", T}, {"name", T}};

}  // namespace records
}  // namespace trevok::fake
