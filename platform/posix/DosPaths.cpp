// DOS paths cut into characters, separators and components (DosPaths.h).
#include "DosPaths.h"

#include "TwinInternal.h"

#include <cstring>
#include <dirent.h>

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t CharLength(const std::string& text, size_t i) {
  return IsDBCSLeadByte((BYTE)text[i]) && i + 1 < text.size() ? 2 : 1;
}

size_t FindChar(const std::string& text, char c, size_t from) {
  for (size_t i = from; i < text.size(); i += CharLength(text, i))
    if (text[i] == c) return i;
  return std::string::npos;
}

std::vector<size_t> SeparatorPositions(const std::string& path) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i))
    if (IsSeparator(path[i])) positions.push_back(i);
  return positions;
}

size_t LastSeparator(const std::string& path) {
  std::vector<size_t> positions = SeparatorPositions(path);
  return positions.empty() ? std::string::npos : positions.back();
}

std::vector<std::string> SplitDosPath(const std::string& path, size_t start) {
  std::vector<std::string> names;
  size_t begin = start;
  for (size_t end : SeparatorPositions(path)) {
    if (end < start) continue;
    if (end > begin) names.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  if (begin < path.size()) names.push_back(path.substr(begin));
  return names;
}

bool IsValidDosName(const std::string& name) {
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    unsigned char c = name[i];
    if (c < 0x20 || strchr("?*<>|\"", c) != nullptr) return false;
  }
  return true;
}

bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, FindChar(name, '.'));
  base.erase(base.find_last_not_of(' ') + 1);
  if (EqualNoCase(base, "CON") || EqualNoCase(base, "PRN") || EqualNoCase(base, "AUX") ||
      EqualNoCase(base, "NUL"))
    return true;
  return base.size() == 4 && (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string TrimmedLastName(const std::string& name) {
  size_t end = name.find_last_not_of(". ");
  if (end == std::string::npos || name.find_first_not_of('.') == std::string::npos) return name;
  return name.substr(0, end + 1);
}

std::vector<std::string> ResolveDots(const std::vector<std::string>& names) {
  std::vector<std::string> resolved;
  for (const std::string& name : names) {
    if (name == "..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (name != ".") {
      resolved.push_back(name);
    }
  }
  return resolved;
}

std::string FindNoCase(const std::string& folder, const std::string& name,
                       const std::string& hostName) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::string found;
  while (struct dirent* entry = readdir(dir)) {
    if (!EqualNoCase(HostToAnsiName(entry->d_name), name)) continue;
    if (hostName == entry->d_name) {
      found = hostName;
      break;
    }
    if (found.empty()) found = entry->d_name;
  }
  closedir(dir);
  return found;
}
