#pragma once
// Texts in the files are 8-bit Windows-1252; characters it cannot hold are stored as "?".
#include <QString>
#include <cstdint>
#include <span>
#include <string>

// The bytes up to the first NUL (or all of them) decoded from Windows-1252.
QString FromCp1252(std::span<const uint8_t> bytes);
// Encodes text to Windows-1252, one byte per character, "?" for anything it cannot hold.
std::string ToCp1252(const QString& text);
// Stores text into a fixed field the way the files keep names: its first field-size bytes,
// followed by one NUL when shorter; bytes behind that NUL keep their contents.
void StoreFixedText(std::span<uint8_t> field, const QString& text);
