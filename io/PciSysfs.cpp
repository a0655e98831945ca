/*
 * Finds one vendor's PCI boards through the files the kernel keeps per device, and decides whether
 * their port regions can be used. ScanBoards fills one Board per device and records a read failure
 * in it instead of stopping; CheckBoards then turns those failures and the regions' faults into
 * messages. Later steps rely on that order, because a board that passed has its header and a table
 * entry for each used BAR. EnableDecoding is the one step that changes a device.
 */
#include "io/PciSysfs.h"

#include "io/Boards.h"
#include "platform/ByteCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace sysfs {
namespace {

constexpr std::size_t kCommandOffset = 4;
constexpr uint8_t kCommandIoSpace = 0x01;

QString Hex(uint64_t value) { return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')); }

// At most maxSize bytes are returned, and a longer file is cut without notice. file.error() is
// needed to tell a failed read from an empty file, since read() gives empty bytes for both.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 maxSize, QString* error = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  QByteArray data = file.read(maxSize);
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  return data;
}

// A cached id file such as `vendor`: "0x494f\n".
std::optional<uint16_t> ReadIdFile(const QString& path) {
  const std::optional<QByteArray> text = ReadSmallFile(path, 32);
  if (!text) return std::nullopt;
  bool ok = false;
  // Base 16 accepts the 0x prefix, and a value over 16 bits is refused rather than truncated.
  const uint value = text->trimmed().toUInt(&ok, 16);
  if (!ok || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

void ReadHeader(Board& board) {
  QString error;
  const std::optional<QByteArray> header = ReadSmallFile(board.dir + QStringLiteral("/config"), pci::kHeaderSize, &error);
  // A short read counts as a failure too, so board.header holds either the whole header or
  // nothing.
  if (!header || header->size() != pci::kHeaderSize) {
    board.readProblem = QStringLiteral("%1: its configuration header cannot be read (%2).")
                            .arg(board.label(), header ? QStringLiteral("only %1 bytes").arg(header->size()) : error);
    return;
  }
  board.header.assign(header->begin(), header->end());
}

void ReadResources(Board& board) {
  QString error;
  const std::optional<QByteArray> text = ReadSmallFile(board.dir + QStringLiteral("/resource"), 4096, &error);
  if (!text) {
    board.readProblem = QStringLiteral("%1: the kernel's resource table cannot be read (%2).").arg(board.label(), error);
    return;
  }
  std::optional<std::vector<Resource>> table = ParseResourceTable(*text);
  if (!table) {
    board.readProblem = QStringLiteral("%1: the kernel's resource table is not readable text.").arg(board.label());
    return;
  }
  board.resources = std::move(*table);
  // A used BAR without a resource file gets no entry and is no fault at this stage: BarProblem
  // skips the size comparison for it, and opening the file reports it later.
  for (int bar : board.usedBars())
    if (const QFileInfo file(board.resourceFile(bar)); file.isFile())
      board.resourceFileSizes[bar] = static_cast<uint64_t>(file.size());
}

uint32_t HeaderBar(const Board& board, int bar) {
  return bytecodec::GetU32(board.header, 16 + 4 * static_cast<std::size_t>(bar));
}

// What is wrong with one BAR the program uses; nothing when it serves.
std::optional<QString> BarProblem(const Board& board, int bar) {
  const QString what = bar == kCalibrationBar ? QStringLiteral("calibration region (BAR%1)").arg(bar)
                                              : QStringLiteral("register region (BAR%1)").arg(bar);
  const auto problem = [&](const QString& text) { return QStringLiteral("%1: its %2 %3.").arg(board.label(), what, text); };
  // The low bits of an I/O BAR are flags, not address, and x86 ports need only 16 bits: 0x0000E801
  // gives base 0xE800.
  const uint16_t headerBase = static_cast<uint16_t>(HeaderBar(board, bar) & 0xFFF8);
  if (headerBase == 0) return problem(QStringLiteral("has no base address"));
  // The test of the table's length comes first because it guards the index; a line of zeros has
  // size 0.
  if (static_cast<std::size_t>(bar) >= board.resources.size() || board.resources[bar].size() == 0)
    return problem(QStringLiteral("is not assigned by the kernel"));
  const Resource& r = board.resources[bar];
  if (!r.isIo()) return problem(QStringLiteral("is not an I/O port range (flags %1)").arg(Hex(r.flags)));
  if (r.size() < pci::kPortsPerRegion)
    return problem(QStringLiteral("has %1 ports, %2 are needed").arg(r.size()).arg(pci::kPortsPerRegion));
  if (r.start != headerBase)
    return problem(QStringLiteral("starts at %1 in the configuration header but at %2 for the kernel")
                       .arg(Hex(headerBase), Hex(r.start)));
  const auto file = board.resourceFileSizes.find(bar);
  if (file != board.resourceFileSizes.end() && file->second != r.size())
    return problem(QStringLiteral("has %1 ports in the kernel's resource table, but its file resource%2 holds %3 "
                                  "bytes; a region whose file and table disagree is not used")
                       .arg(r.size())
                       .arg(bar)
                       .arg(file->second));
  return std::nullopt;
}

QString KindName(BoardKind kind) {
  return kind == BoardKind::Input ? QStringLiteral("PCI-A12-16A") : QStringLiteral("PCI-DA12-8 or PCI-DA12-16");
}

bool DecodingOn(const Board& board) {
  // Any content but "0" counts as on. If the file cannot be read or says 0, the I/O bit of the
  // command register in the scanned header decides.
  const std::optional<QByteArray> enable = ReadSmallFile(board.dir + QStringLiteral("/enable"), 16);
  if (enable && enable->trimmed() != "0") return true;
  // Firmware may have switched decoding on without a driver enabling the device.
  return board.header.size() > kCommandOffset && (board.header[kCommandOffset] & kCommandIoSpace) != 0;
}

}  // namespace

BoardKind Board::kind() const {
  switch (device) {
    case pci::kDeviceA12_16A: return BoardKind::Input;
    case pci::kDeviceDA12_8:
    case pci::kDeviceDA12_16: return BoardKind::Output;
    default: return BoardKind::Other;
  }
}

QString Board::name() const {
  switch (device) {
    case pci::kDeviceA12_16A: return QStringLiteral("PCI-A12-16A");
    case pci::kDeviceDA12_8: return QStringLiteral("PCI-DA12-8");
    case pci::kDeviceDA12_16: return QStringLiteral("PCI-DA12-16");
    default: return QStringLiteral("device %1").arg(Hex(device));
  }
}

QString Board::label() const { return QStringLiteral("PCI board %1 (%2)").arg(slot, name()); }

std::vector<int> Board::usedBars() const {
  switch (kind()) {
    case BoardKind::Input: return {kBaseBar};
    case BoardKind::Output: return {kBaseBar, kCalibrationBar};
    default: return {};
  }
}

QString Board::resourceFile(int bar) const { return dir + QStringLiteral("/resource%1").arg(bar); }

std::optional<std::vector<Resource>> ParseResourceTable(const QByteArray& text) {
  std::vector<Resource> table;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A final newline makes split() return an empty last piece, which must not count as a broken
    // line.
    if (line.trimmed().isEmpty()) continue;
    if (fields.size() != 3) return std::nullopt;
    Resource r;
    bool ok[3] = {};
    r.start = fields[0].toULongLong(&ok[0], 16);
    r.end = fields[1].toULongLong(&ok[1], 16);
    r.flags = fields[2].toULongLong(&ok[2], 16);
    // Refusing an end below the start keeps size() from wrapping. Lines of zeros pass and stay in
    // the table, because a line's position is its BAR number. For example, 0xe800 to 0xe87f gives
    // 0x7f + 1 = 128 ports.
    if (!ok[0] || !ok[1] || !ok[2] || r.end < r.start) return std::nullopt;
    table.push_back(r);
  }
  return table;
}

std::vector<Board> ScanBoards(const QString& devicesDir) {
  std::vector<Board> boards;
  const QDir dir(devicesDir);
  for (const QString& slot : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    Board board;
    board.slot = slot;
    board.dir = dir.filePath(slot);
    // An unreadable vendor file gives nullopt, which compares unequal to the id, so the device is
    // skipped like a foreign one.
    if (ReadIdFile(board.dir + QStringLiteral("/vendor")) != pci::kVendorId) continue;
    board.device = ReadIdFile(board.dir + QStringLiteral("/device")).value_or(0);
    ReadHeader(board);
    if (board.readProblem.isEmpty()) ReadResources(board);
    boards.push_back(std::move(board));
  }
  return boards;
}

QStringList CheckBoards(const std::vector<Board>& boards) {
  QStringList problems;
  std::map<BoardKind, QStringList> slotsOfKind;
  for (const Board& board : boards) {
    if (board.kind() == BoardKind::Other) continue;
    // Counted before the readability test, so a second board of a kind is reported even when its
    // files cannot be read.
    slotsOfKind[board.kind()] << board.slot;
    if (!board.readProblem.isEmpty()) {
      problems << board.readProblem;
      continue;
    }
    for (int bar : board.usedBars())
      if (std::optional<QString> problem = BarProblem(board, bar)) problems << *problem;
  }
  // Only surplus boards are found here. A kind that is not fitted has no entry and gives no
  // message; its ports then fail to map in ResourceFileBackend.
  for (const auto& [kind, found] : slotsOfKind)
    if (found.size() > 1)
      problems << QStringLiteral("%1 boards of the kind %2 are fitted (%3); the oven needs exactly one.")
                      .arg(found.size())
                      .arg(KindName(kind), found.join(QStringLiteral(", ")));
  return problems;
}

std::optional<QString> EnableDecoding(const Board& board) {
  if (DecodingOn(board)) return std::nullopt;
  QFile enable(board.dir + QStringLiteral("/enable"));
  // ExistingOnly keeps the open from creating a file, and flush() hands the buffered byte to the
  // kernel at once, so a refused write shows up here and not at close.
  if (!enable.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || enable.write("1") != 1 || !enable.flush()) {
    return QStringLiteral("%1: its I/O decoding is off and cannot be switched on (%2: %3). "
                          "The boards' udev rule switches it on when it is installed.")
        .arg(board.label(), enable.fileName(), enable.errorString());
  }
  enable.close();
  // The header is a snapshot from the scan, so this second test can turn true only through the
  // enable file, which is read afresh.
  if (DecodingOn(board)) return std::nullopt;
  return QStringLiteral("%1: its I/O decoding stays off after switching it on.").arg(board.label());
}

std::optional<QString> LockdownRefusal(const QString& lockdownFile) {
  const std::optional<QByteArray> text = ReadSmallFile(lockdownFile, 256);
  // The kernel puts the active mode in brackets, as in "none [integrity] confidentiality". A
  // missing or unreadable file gives no refusal, and start-up goes on.
  if (!text || !(text->contains("[integrity]") || text->contains("[confidentiality]"))) return std::nullopt;
  return QStringLiteral("The kernel is locked down (%1 shows %2), as Secure Boot does: it refuses port access "
                        "to PCI boards, also through their resource files. Switch Secure Boot off in the "
                        "PC's firmware settings to run the oven.")
      .arg(lockdownFile, QString::fromLatin1(text->trimmed()));
}

}  // namespace sysfs
