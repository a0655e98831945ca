#pragma once
// A directory laid out like /sys/bus/pci/devices, in a temporary directory, with regular
// files standing in for each device's `vendor`, `device`, `config`, `resource`, `enable` and
// `resource<N>`. A 1- or 2-byte pread/pwrite on a regular file reads and writes those
// bytes, so a resource file is the board's port range as bytes. Also holds a stand-in for
// the kernel's lockdown file (absent until written).
#include "io/Boards.h"
#include "platform/ByteCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

class FakeBoardTree {
 public:
  static constexpr uint64_t kIo = 0x40101;      // flags of an assigned I/O BAR
  static constexpr uint64_t kMemory = 0x40200;  // flags of a memory BAR

  struct Bar {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t flags = kIo;
  };

  struct Device {
    QString slot;
    uint16_t vendor = pci::kVendorId;
    uint16_t device = 0;
    std::vector<Bar> bars = std::vector<Bar>(6);  // BAR0 to BAR5
    bool enabled = true;                           // `enable` and the command register's I/O bit
  };

  static constexpr const char* kInputSlot = "0000:03:00.0";
  static constexpr const char* kOutputSlot = "0000:04:00.0";

  FakeBoardTree() { QDir(dir_.path()).mkpath(QStringLiteral("devices")); }

  QString devicesDir() const { return dir_.filePath(QStringLiteral("devices")); }
  QString lockdownFile() const { return dir_.filePath(QStringLiteral("lockdown")); }
  QString slotDir(const QString& slot) const { return devicesDir() + QLatin1Char('/') + slot; }
  QString path(const QString& slot, const QString& file) const { return slotDir(slot) + QLatin1Char('/') + file; }

  static Device InputBoard(uint16_t base = 0xD000, const QString& slot = QLatin1String(kInputSlot)) {
    Device d{slot, pci::kVendorId, pci::kDeviceA12_16A};
    d.bars[2] = {base, pci::kPortsPerRegion};
    return d;
  }
  static Device OutputBoard(uint16_t base = 0xD100, uint16_t calBase = 0xD200, bool sixteen = true,
                            const QString& slot = QLatin1String(kOutputSlot)) {
    Device d{slot, pci::kVendorId, sixteen ? pci::kDeviceDA12_16 : pci::kDeviceDA12_8};
    d.bars[2] = {base, pci::kPortsPerRegion};
    d.bars[3] = {calBase, pci::kPortsPerRegion};
    return d;
  }

  // Both boards as a working oven PC has them, beside a device of another vendor.
  void addOven() {
    add(InputBoard());
    add(OutputBoard());
    Device other{QStringLiteral("0000:00:02.0"), 0x8086, pci::kDeviceA12_16A};
    other.bars[2] = {0xC000, 64};
    add(other);
  }

  // Writes every file of the device; resource<N> for each I/O BAR, sized like the BAR.
  void add(const Device& d) {
    QDir().mkpath(slotDir(d.slot));
    write(d.slot, QStringLiteral("vendor"), Id(d.vendor));
    write(d.slot, QStringLiteral("device"), Id(d.device));
    write(d.slot, QStringLiteral("enable"), d.enabled ? "1\n" : "0\n");
    std::vector<uint8_t> header(pci::kHeaderSize, 0);
    bytecodec::PutU32(header, 0, d.vendor | uint32_t(d.device) << 16);
    header[4] = d.enabled ? 0x01 : 0x00;  // command register: I/O space
    QByteArray table;
    for (std::size_t i = 0; i < 7; ++i) {
      const Bar bar = i < d.bars.size() ? d.bars[i] : Bar{0, 0, 0};
      const bool io = (bar.flags & 0x100) != 0;
      if (i < 6) bytecodec::PutU32(header, 16 + 4 * i, static_cast<uint32_t>(bar.start | (io ? 1 : 0)));
      table += Line(bar);
      if (io && bar.size > 0) write(d.slot, QStringLiteral("resource%1").arg(i), QByteArray(int(bar.size), '\0'));
    }
    write(d.slot, QStringLiteral("config"), QByteArray(reinterpret_cast<const char*>(header.data()), pci::kHeaderSize));
    write(d.slot, QStringLiteral("resource"), table);
  }

  void write(const QString& slot, const QString& file, const QByteArray& bytes) const {
    QFile f(path(slot, file));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
      qFatal("FakeBoardTree: cannot write %s", qPrintable(f.fileName()));
  }
  QByteArray read(const QString& slot, const QString& file) const {
    QFile f(path(slot, file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void remove(const QString& slot, const QString& file) const { QFile::remove(path(slot, file)); }

  // The device leaves the bus: its directory goes, and descriptors still open on its files
  // read and write nothing any more (the files are emptied before they are removed).
  void vanish(const QString& slot) const {
    for (const QString& file : QDir(slotDir(slot)).entryList(QDir::Files)) QFile::resize(path(slot, file), 0);
    QDir(slotDir(slot)).removeRecursively();
  }

  // The byte at offset of the file resource<bar>: what a port access there wrote or reads.
  uint8_t portByte(const QString& slot, int bar, int offset) const {
    return static_cast<uint8_t>(read(slot, QStringLiteral("resource%1").arg(bar)).at(offset));
  }
  void setPortBytes(const QString& slot, int bar, int offset, const QByteArray& bytes) const {
    QFile f(path(slot, QStringLiteral("resource%1").arg(bar)));
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || f.write(bytes) != bytes.size())
      qFatal("FakeBoardTree: cannot write %s", qPrintable(f.fileName()));
  }

 private:
  static QByteArray Id(uint16_t id) { return QByteArray("0x") + QByteArray::number(id, 16).rightJustified(4, '0') + '\n'; }
  static QByteArray Line(const Bar& bar) {
    const uint64_t end = bar.size ? bar.start + bar.size - 1 : 0;
    const uint64_t flags = bar.size ? bar.flags : 0;
    return QStringLiteral("0x%1 0x%2 0x%3\n")
        .arg(bar.start, 16, 16, QLatin1Char('0'))
        .arg(end, 16, 16, QLatin1Char('0'))
        .arg(flags, 16, 16, QLatin1Char('0'))
        .toLatin1();
  }

  QTemporaryDir dir_;
};
