// oven-port-probe: drives the I/O BAR of QEMU's pci-testdev through the program's resource-file
// backend, on a real kernel, and prints one "SYSTEST PASS|FAIL <check> | <observed>" line per check.
//
//   oven-port-probe access <device dir> <bar>   reads, writes and over-runs the BAR
//
// The backend finds boards by the board maker's ids, so the probe lays out a view of the test
// device as an input board: a directory with the device's configuration header (ids patched, the
// BAR at the register region's place), its resource table and a symbolic link to the device's
// real resource file. Every access therefore goes through the backend to the kernel and the
// device. A second view claims the BAR twice as long as the kernel's file: the backend must
// refuse it, so that no access past a BAR's end ever reaches the kernel.
#include "io/ResourceFileBackend.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

constexpr int kNameOffset = 16;  // the selected test's name in the device's header window
constexpr int kTests = 3;        // tests selected by writing their number at offset 0

struct Bar {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t size() const { return end - start + 1; }
};

void Report(bool pass, const char* check, const QString& observed) {
  QString line = observed;
  line.replace(QLatin1Char('\n'), QLatin1String(" / "));
  std::printf("SYSTEST %s %s | %s\n", pass ? "PASS" : "FAIL", check, qUtf8Printable(line));
  std::fflush(stdout);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::optional<Bar> ReadBar(const QString& deviceDir, int bar) {
  QFile table(deviceDir + QStringLiteral("/resource"));
  if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
  const QList<QByteArray> lines = table.readAll().split('\n');
  if (bar >= lines.size()) return std::nullopt;
  const QList<QByteArray> fields = lines[bar].simplified().split(' ');
  if (fields.size() != 3) return std::nullopt;
  return Bar{fields[0].toULongLong(nullptr, 16), fields[1].toULongLong(nullptr, 16)};
}

// The view of the device as an input board below devicesDir; the text of what failed.
std::optional<QString> LayOutBoardView(const QString& devicesDir, const QString& deviceDir, int bar, const Bar& io,
                                       uint64_t claimedSize) {
  const QString slot = QDir(deviceDir).dirName();
  const QString dir = devicesDir + QLatin1Char('/') + slot;
  QFile configFile(deviceDir + QStringLiteral("/config"));
  if (!configFile.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1").arg(configFile.fileName());
  QByteArray config = configFile.read(64);
  if (config.size() != 64 || !QDir().mkpath(dir)) return QStringLiteral("cannot lay out the board view");
  const uint32_t base = static_cast<uint32_t>(io.start) | 1;
  const char ids[4] = {0x4f, 0x49, char(0xaa), char(0xec)};  // vendor 0x494f, device 0xecaa
  config.replace(0, 4, QByteArray(ids, 4));
  for (int i = 0; i < 4; ++i) config[24 + i] = char(base >> (8 * i));
  QByteArray table;
  for (int line = 0; line < 6; ++line)
    table += line == 2 ? QStringLiteral("0x%1 0x%2 0x%3\n")
                             .arg(io.start, 16, 16, QLatin1Char('0'))
                             .arg(io.start + claimedSize - 1, 16, 16, QLatin1Char('0'))
                             .arg(0x40101, 16, 16, QLatin1Char('0'))
                             .toLatin1()
                       : QByteArray("0x0000000000000000 0x0000000000000000 0x0000000000000000\n");
  const bool ok = WriteFile(dir + QStringLiteral("/vendor"), "0x494f\n") &&
                  WriteFile(dir + QStringLiteral("/device"), "0xecaa\n") && WriteFile(dir + QStringLiteral("/config"), config) &&
                  WriteFile(dir + QStringLiteral("/resource"), table) &&
                  QFile::link(deviceDir + QStringLiteral("/enable"), dir + QStringLiteral("/enable")) &&
                  QFile::link(deviceDir + QStringLiteral("/resource%1").arg(bar), dir + QStringLiteral("/resource2"));
  return ok ? std::nullopt : std::optional<QString>(QStringLiteral("cannot lay out the board view"));
}

// The text of the HardwareError the call throws; nothing when it does not throw.
std::optional<QString> Refusal(const std::function<void()>& access) {
  try {
    access();
  } catch (const HardwareError& e) {
    return e.text();
  }
  return std::nullopt;
}

QString TestName(ResourceFileBackend& ports, uint16_t base) {
  QByteArray name;
  for (int i = 0; i < 32; ++i) {
    const uint8_t c = ports.InB(static_cast<uint16_t>(base + kNameOffset + i));
    if (c == 0) break;
    name += char(c);
  }
  return QString::fromLatin1(name);
}

// Selecting a test by a byte write changes what the reads return; a word write selects the
// same test, and a word read gives the two bytes in port order.
void CheckReadWrite(ResourceFileBackend& ports, uint16_t base) {
  QStringList names;
  bool ok = true;
  QString observed;
  for (int test = 0; test < kTests; ++test) {
    ports.OutB(base, static_cast<uint8_t>(test));
    const uint8_t selected = ports.InB(base);
    const QString name = TestName(ports, base);
    ok = ok && !name.isEmpty() && !names.contains(name);
    names << name;
    ports.OutW(base, static_cast<uint16_t>(test));
    const uint16_t word = ports.InW(static_cast<uint16_t>(base + kNameOffset));
    const uint16_t expected = name.size() >= 2 ? uint16_t(name[0].unicode() | name[1].unicode() << 8) : 0;
    ok = ok && ports.InB(base) == selected && word == expected && TestName(ports, base) == name;
    observed += QStringLiteral("test %1: byte 0 = 0x%2, name \"%3\", word at 16 = 0x%4; ")
                    .arg(test)
                    .arg(selected, 2, 16, QLatin1Char('0'))
                    .arg(name)
                    .arg(word, 4, 16, QLatin1Char('0'));
  }
  Report(ok, "bar-read-write", observed);
}

// A table that claims the BAR longer than its file was refused at open; past the end of the
// opened BAR, and outside every opened range, the backend refuses by itself; the BAR still
// answers afterwards.
void CheckBeyond(ResourceFileBackend& ports, uint16_t base, uint16_t size, const std::optional<QString>& longerRefusal) {
  const uint16_t end = static_cast<uint16_t>(base + size);
  const std::optional<QString> read = Refusal([&] { ports.InB(end); });
  const std::optional<QString> write = Refusal([&] { ports.OutB(end, 0x5a); });
  const std::optional<QString> straddle = Refusal([&] { ports.InW(static_cast<uint16_t>(end - 1)); });
  const std::optional<QString> unmapped = Refusal([&] { ports.InB(static_cast<uint16_t>(base + 2 * size)); });
  const std::optional<QString> after = Refusal([&] { ports.InB(base); });
  const bool ok = longerRefusal && longerRefusal->contains(QLatin1String("disagree")) && read && write && straddle &&
                  unmapped && !after && unmapped->contains(QLatin1String("none of the oven's boards"));
  const auto text = [](const std::optional<QString>& t) { return t ? *t : QStringLiteral("(no error)"); };
  Report(ok, "bar-beyond-refused",
         QStringLiteral("BAR claimed twice as long: %1; byte read at end: %2; byte write at end: %3; word read over the "
                        "end: %4; port outside: %5")
             .arg(text(longerRefusal), text(read), text(write), text(straddle), text(unmapped)));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4 || args[1] != QLatin1String("access")) {
    std::fprintf(stderr, "usage: oven-port-probe access <device dir> <bar>\n");
    return 2;
  }
  constexpr const char* openCheck = "backend-open";
  const QString deviceDir = args[2];
  const int bar = args[3].toInt();
  const std::optional<Bar> io = ReadBar(deviceDir, bar);
  QTemporaryDir view;
  if (!io || io->size() > 0x8000 || !view.isValid()) {
    Report(false, openCheck, QStringLiteral("no I/O BAR %1 in %2/resource").arg(bar).arg(deviceDir));
    return 1;
  }
  const QString devicesDir = view.filePath(QStringLiteral("devices"));
  const QString longerDir = view.filePath(QStringLiteral("devices-longer"));
  for (const auto& [dir, claimed] : {std::pair{devicesDir, io->size()}, std::pair{longerDir, 2 * io->size()}}) {
    if (std::optional<QString> problem = LayOutBoardView(dir, deviceDir, bar, *io, claimed)) {
      Report(false, openCheck, *problem);
      return 1;
    }
  }
  const uint16_t base = static_cast<uint16_t>(io->start);
  const uint16_t size = static_cast<uint16_t>(io->size());
  std::optional<QString> longerRefusal;
  {
    ResourceFileBackend longer(longerDir, view.filePath(QStringLiteral("no-lockdown")));
    longerRefusal = longer.Open({{base, static_cast<uint16_t>(2 * size)}});
  }
  ResourceFileBackend ports(devicesDir, view.filePath(QStringLiteral("no-lockdown")));
  const std::optional<QString> refusal = ports.Open({{base, size}});
  Report(!refusal, openCheck,
         refusal ? *refusal : QStringLiteral("%1 opened, ports 0x%2-0x%3").arg(deviceDir).arg(base, 0, 16).arg(base + size - 1, 0, 16));
  if (refusal) return 1;
  try {
    CheckReadWrite(ports, base);
  } catch (const HardwareError& e) {
    Report(false, "bar-read-write", e.text());
  }
  CheckBeyond(ports, base, size, longerRefusal);
  return 0;
}
