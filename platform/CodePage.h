#pragma once
// Texts in the files are 8-bit Windows-1252; characters it cannot hold are stored as "?".
// The five bytes Windows-1252 leaves undefined stand for U+0081, U+008D, U+008F, U+0090 and
// U+009D, so any byte sequence decodes and encodes back unchanged.
#include <QString>
#include <cstdint>
#include <span>
#include <string>

// The bytes up to the first NUL (or all of them) decoded from Windows-1252.
QString FromCp1252(std::span<const uint8_t> bytes);
// True when every character of text has a Windows-1252 byte (so nothing becomes "?").
bool FitsCp1252(const QString& text);
// Encodes text to Windows-1252, one byte per character, "?" for anything it cannot hold.
std::string ToCp1252(const QString& text);
// Stores text into a fixed field the way the files keep names: its first field-size bytes,
// followed by one NUL when shorter; bytes behind that NUL keep their contents.
void StoreFixedText(std::span<uint8_t> field, const QString& text);
