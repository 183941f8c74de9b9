#include "output/output.h"

#include "base/error.h"
#include "base/quote.h"
#include "render/render.h"

namespace trevok::output {

namespace {

std::string trimLower(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n\v\f");
  std::string r = s.substr(b, e - b + 1);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

Format ParseFormat(const std::string& text) {
  std::string t = trimLower(text);
  if (t.empty() || t == "table" || t == "text") return "table";
  if (t == "md" || t == "markdown") return "md";
  if (t == "json") return "json";
  throw Error("unknown output format " + quote(text) + " (want table, md or json)");
}

std::string ToJSON(const Json& value) {
  std::string s = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  s += '\n';
  return s;
}

void checkWrite(std::ostream& out) {
  if (!out) throw Error("write: output error");
}

void WriteJSON(std::ostream& out, const Json& value) {
  out << ToJSON(value);
  out.flush();
  checkWrite(out);
}

void WriteJSONArray(std::ostream& out, size_t n, const std::function<Json(size_t)>& item) {
  if (n == 0) {
    out << "[]\n";
  } else {
    std::string buf = "[\n";
    nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char>(buf), ' ',
                                         Json::error_handler_t::replace);
    for (size_t i = 0; i < n; ++i) {
      buf += "  ";
      s.dump(item(i), true, false, 2, 2);
      buf += i + 1 < n ? ",\n" : "\n]\n";
      if (buf.size() >= 64 * 1024 || i + 1 == n) {
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        buf.clear();
      }
    }
  }
  out.flush();
  checkWrite(out);
}

void Record(std::ostream& out, const Format& format, const std::string& title,
            const std::vector<Field>& fields, const Json& value) {
  if (format == "json") {
    WriteJSON(out, value);
    return;
  }
  auto shown = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
  if (format == "md") {
    std::string s;
    if (!title.empty()) s += "## " + title + "\n\n";
    for (const auto& f : fields) s += "- **" + f.Label + ":** " + shown(f.Value) + "\n";
    out << s;
  } else {
    std::vector<std::vector<std::string>> lines;
    for (const auto& f : fields) lines.push_back({f.Label + ":", shown(f.Value)});
    out << render::align(lines);
  }
  out.flush();
  checkWrite(out);
}

}  // namespace trevok::output
