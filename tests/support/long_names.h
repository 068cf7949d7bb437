// File names of a given length, for the tests of names longer than the
// screen shows: deep folders, blanks and bytes above 127 (UTF-8 and Latin-1).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

// `count` bytes of a name: letters, a blank, UTF-8 "é" and Latin-1 "é", never "/".
inline std::string NameBytes(std::size_t count) {
  const std::string pattern = "r\xc3\xa9sum\xe9 notes ";
  std::string bytes;
  while (bytes.size() < count) bytes += pattern;
  bytes.resize(count);
  return bytes;
}

// A relative name of exactly `length` bytes ending in `extension`: folders
// of 200 bytes, made under `base`, until what is left fits one name of at
// most 255 bytes. A length of 255 or less is a single name.
inline std::string MakeLongName(const std::string& base, std::size_t length,
                                const std::string& extension) {
  std::string name;
  std::size_t left = length;
  while (left > NAME_MAX) {
    name += "d" + NameBytes(199);
    mkdir((base + "/" + name).c_str(), 0777);
    name += "/";
    left -= 201;
  }
  return name + "f" + NameBytes(left - 1 - extension.size()) + extension;
}

// A folder under `base` whose full path is at least `length` bytes long.
inline std::string MakeDeepFolder(const std::string& base, std::size_t length) {
  std::string folder = base;
  while (folder.size() < length) {
    folder += "/d" + NameBytes(std::min<std::size_t>(199, length - folder.size()));
    mkdir(folder.c_str(), 0777);
  }
  return folder;
}
