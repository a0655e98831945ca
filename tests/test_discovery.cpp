// Board discovery from the driver's configuration data.
#include "harness/Harness.h"
#include "io/Boards.h"
#include "platform/ByteCodec.h"
#include "platform/Errors.h"
#include "platform/Registry.h"

#include <QTest>

namespace {

// Feeds FindBoards made-up driver configuration data and checks the board addresses it returns and
// the messages it shows. Headers packs the board descriptions into 64-byte records, the data rows
// pair them with a NumDevices count in a RegistryKey, and a MemoryRegistry hands that key over in
// place of the real source. The registry is a local object installed by pointer, so it is
// installed just before the search and taken out again after it.
struct Header {
  uint16_t vendor;
  uint16_t device;
  uint32_t bar2;
  uint32_t bar3;
};

// Vendor and device share the word at offset 0, the device in the upper half: 0x494F and 0xECAA
// give 0xECAA494F. The two base addresses go to offsets 24 and 28, and the records follow one
// another without a gap.
std::vector<uint8_t> Headers(const std::vector<Header>& headers) {
  std::vector<uint8_t> data;
  for (const Header& h : headers) {
    std::vector<uint8_t> bytes(64, 0xAB);  // filler in every unused byte
    bytecodec::PutU32(bytes, 0, h.vendor | uint32_t(h.device) << 16);
    bytecodec::PutU32(bytes, 24, h.bar2);
    bytecodec::PutU32(bytes, 28, h.bar3);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return data;
}

// The addresses here and below end in 1 while the rows expect 0, as in 0xD001 and 0xD000: the low
// bits of a base address register are flags and must be masked off.
const Header kAdc{0x494F, 0xECAA, 0xD001, 0};
const Header kDac16{0x494F, 0x6CB0, 0xD101, 0xD201};
const Header kDac8{0x494F, 0x6CA8, 0xD301, 0xD401};
// Has the device number of kAdc under another vendor, so a search that matched on the device alone
// would take it for the input board.
const Header kOther{0x8086, 0xECAA, 0xC001, 0};

class MemoryRegistry final : public RegistrySource {
 public:
  std::optional<RegistryKey> OpenDriverKey() override { return key; }
  // Starts as a key that opens but holds no values; an empty optional stands for a key that cannot
  // be opened.
  std::optional<RegistryKey> key = RegistryKey{};
};

const QString kAdcMissing = QStringLiteral("PCI-A12-16A not found!");
const QString kDacMissing = QStringLiteral("PCI-DA12-[8|16] not found!");
const QString kNoNumDevices = QStringLiteral("Could not get NumDevices");

}  // namespace

// QTest columns carry their values as QVariant, which needs these types declared as metatypes.
Q_DECLARE_METATYPE(RegistryKey)
Q_DECLARE_METATYPE(RegistryValue)

class DiscoveryTest : public QObject {
  Q_OBJECT
 private slots:
  void findsBoards_data() {
    QTest::addColumn<RegistryKey>("key");
    QTest::addColumn<int>("adcBase");
    QTest::addColumn<int>("dacBase");
    QTest::addColumn<int>("dacCalBase");
    QTest::addColumn<bool>("dac16");
    QTest::addColumn<QStringList>("messages");

    // A nullopt leaves the value out of the key altogether, which is a different case from a count
    // of 0.
    const auto key = [](std::optional<int32_t> n, std::optional<RegistryValue> config) {
      RegistryKey k;
      if (n) k.Set(QStringLiteral("NumDevices"), RegistryValue::Int(*n));
      if (config) k.Set(QStringLiteral("PCICommonConfig"), *config);
      return k;
    };
    const auto bin = [](const std::vector<Header>& h) { return RegistryValue::Bin(Headers(h)); };

    QTest::newRow("both, 16 channels") << key(3, bin({kOther, kAdc, kDac16})) << 0xD000 << 0xD100 << 0xD200 << true
                                       << QStringList{};
    QTest::newRow("both, 8 channels") << key(2, bin({kDac8, kAdc})) << 0xD000 << 0xD300 << 0xD400 << false
                                      << QStringList{};
    // The 8-channel board comes first, yet address, calibration address and type must all be those
    // of the 16-channel one.
    QTest::newRow("two output boards: the later wins") << key(3, bin({kDac8, kAdc, kDac16})) << 0xD000 << 0xD100
                                                       << 0xD200 << true << QStringList{};
    QTest::newRow("no output board") << key(1, bin({kAdc})) << 0xD000 << 0 << 0 << false << QStringList{kDacMissing};
    QTest::newRow("no board") << key(1, bin({kOther})) << 0 << 0 << 0 << false
                              << QStringList{kAdcMissing, kDacMissing};
    QTest::newRow("n = 0 examines nothing") << key(0, bin({kAdc, kDac16})) << 0 << 0 << 0 << false
                                            << QStringList{kAdcMissing, kDacMissing};
    QTest::newRow("negative n") << key(-5, bin({kAdc, kDac16})) << 0 << 0 << 0 << false
                                << QStringList{kAdcMissing, kDacMissing};
    // Without a count the search ends with that one message; the two not-found messages do not
    // follow.
    QTest::newRow("NumDevices missing") << key(std::nullopt, bin({kAdc, kDac16})) << 0 << 0 << 0 << false
                                        << QStringList{kNoNumDevices};
    RegistryKey stringCount = key(std::nullopt, bin({kAdc, kDac16}));
    stringCount.Set(QStringLiteral("NumDevices"), RegistryValue::Str(QStringLiteral("2")));
    QTest::newRow("NumDevices not an integer") << stringCount << 0 << 0 << 0 << false << QStringList{kNoNumDevices};
    QTest::newRow("config missing") << key(2, std::nullopt) << 0 << 0 << 0 << false
                                    << QStringList{kAdcMissing, kDacMissing};
    QTest::newRow("config shorter than n headers: only those present") << key(5, bin({kAdc})) << 0xD000 << 0 << 0
                                                                         << false << QStringList{kDacMissing};
    // 104 bytes hold one whole header and 40 bytes of the next. Those 40 already include the ids
    // and both addresses, so the output board could be read from them but must not be.
    QTest::newRow("partial header is not examined") << key(2, RegistryValue::Bin([] {
                                                         auto d = Headers({kAdc, kDac16});
                                                         d.resize(64 + 40);
                                                         return d;
                                                       }()))
                                                    << 0xD000 << 0 << 0 << false << QStringList{kDacMissing};
    // 0x0007 has nothing but flag bits set, so it masks to 0, the value that also means no board.
    QTest::newRow("masked base 0 counts as not found") << key(2, bin({{0x494F, 0xECAA, 0x0007, 0}, kDac16})) << 0
                                                       << 0xD100 << 0xD200 << true << QStringList{kAdcMissing};
    std::vector<Header> many(64, kOther);
    many.push_back(kAdc);  // header 65: beyond the room for 64
    many.push_back(kDac16);
    // Header 4 is within the limit and must be found; had header 66 been examined, its 16-channel
    // board would have replaced it.
    many[3] = kDac8;
    QTest::newRow("n above 64: only 64 headers examined") << key(66, bin(many)) << 0 << 0xD300 << 0xD400 << false
                                                          << QStringList{kAdcMissing};
  }

  void findsBoards() {
    QFETCH(RegistryKey, key);
    QFETCH(int, adcBase);
    QFETCH(int, dacBase);
    QFETCH(int, dacCalBase);
    QFETCH(bool, dac16);
    QFETCH(QStringList, messages);

    OvenHarness h;
    MemoryRegistry registry;
    registry.key = key;
    SetRegistrySource(&registry);
    Sv().Boards = FindBoards();
    SetRegistrySource(nullptr);

    QCOMPARE(int(Sv().Boards.AdcBase), adcBase);
    QCOMPARE(int(Sv().Boards.DacBase), dacBase);
    // With no output board expected, the calibration address and type are not compared, so those
    // columns have no effect in such rows.
    if (dacBase) {
      QCOMPARE(int(Sv().Boards.DacCalBase), dacCalBase);
      QCOMPARE(Sv().Boards.Dac16, dac16);
    }
    QStringList shown;
    for (const MessageBoxRecord& box : h.boxes()) {
      shown << box.text;
      QCOMPARE(box.caption, QStringLiteral("Error"));
      QCOMPARE(box.icon, box.text == kNoNumDevices ? MessageIcon::None : MessageIcon::Error);
    }
    // Compares the order as well: the input board's message comes before the output board's.
    QCOMPARE(shown, messages);
    QVERIFY(h.sim().trace().empty());
  }

  void wronglyTypedConfigIsARegistryError_data() {
    QTest::addColumn<RegistryValue>("config");
    QTest::newRow("string") << RegistryValue::Str(QStringLiteral("x"));
    QTest::newRow("integer") << RegistryValue::Int(7);
    // Three headers make 192 bytes where a count of 2 allows 128. Too much data raises the same
    // error as a wrong type, while too little is accepted.
    QTest::newRow("longer than n headers") << RegistryValue::Bin(Headers({kAdc, kDac16, kOther}));
  }

  void wronglyTypedConfigIsARegistryError() {
    QFETCH(RegistryValue, config);
    OvenHarness h;
    MemoryRegistry registry;
    registry.key->Set(QStringLiteral("NumDevices"), RegistryValue::Int(2));
    registry.key->Set(QStringLiteral("PCICommonConfig"), config);
    SetRegistrySource(&registry);
    try {
      // The error leaves FindBoards before the assignment, so Boards keeps its earlier value.
      Sv().Boards = FindBoards();
      QFAIL("no error raised");
    } catch (const RegistryError& error) {
      QCOMPARE(error.text(), QStringLiteral("Invalid data type for 'PCICommonConfig'"));
    }
    SetRegistrySource(nullptr);
    QVERIFY(h.boxes().empty());  // the not-found messages are not shown
  }

  void unopenableKeyReadsAsNoNumDevices() {
    OvenHarness h;
    MemoryRegistry registry;
    // Makes OpenDriverKey return nullopt, which must end in the same single message as a missing
    // count.
    registry.key.reset();
    SetRegistrySource(&registry);
    Sv().Boards = FindBoards();
    SetRegistrySource(nullptr);
    QCOMPARE(h.boxes().size(), std::size_t(1));
    QCOMPARE(h.boxes()[0].text, kNoNumDevices);
  }
};

QTEST_MAIN(DiscoveryTest)
#include "test_discovery.moc"
#include "state/SupervisionState.h"
