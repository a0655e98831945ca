// The real executable's discovery and port backend on a fake board tree: the checks that end
// start-up before any port is touched, the mapping of every port range to its resource file,
// and a board that leaves the bus while the program runs.
#include "FakeBoardTree.h"
#include "harness/Harness.h"
#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/Errors.h"
#include "ui/MainControls.h"

#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <cerrno>
#include <functional>
#include <grp.h>
#include <sys/stat.h>

namespace {

using TreeEdit = std::function<void(FakeBoardTree&)>;
// A slot name also serves as the first fragment expected in a message box: rows append their own
// fragments to it, separated by '|'.
const QString kIn = QLatin1String(FakeBoardTree::kInputSlot);
const QString kOut = QLatin1String(FakeBoardTree::kOutputSlot);

// Opening one chosen file fails with an errno, as the kernel would refuse it; the next
// accesses fail with an errno; the user may be someone else.
class RefusingBackend final : public ResourceFileBackend {
 public:
  using ResourceFileBackend::ResourceFileBackend;
  // Only an exact match of the whole path is refused, so a test takes the path from the tree's
  // path(); other files open through the real backend.
  QString refusedPath;
  // A positive errno such as EACCES; OpenFile hands it back negated, so a negative result means a
  // refusal and its magnitude the reason.
  int refusal = 0;
  // A countdown: that many coming accesses fail with accessError, and the one after them reaches
  // the file again.
  int failingAccesses = 0;
  int accessError = 0;
  // Counts failed and successful accesses alike, those of the start-up included, so a test that
  // counts retries sets it to 0 first.
  int attempts = 0;
  // While it is unset, the identity of the process running the tests is used.
  std::optional<OperatorIdentity> identity;

 protected:
  int OpenFile(const QString& path) override { return path == refusedPath ? -refusal : ResourceFileBackend::OpenFile(path); }
  // Fails as a system call does, with -1 and the reason in errno. The attempt is counted before
  // the choice, so injected failures count too, and nothing of the file is read or written by
  // them.
  ssize_t Access(int fd, void* bytes, std::size_t size, off_t offset, bool write) override {
    ++attempts;
    if (failingAccesses == 0) return ResourceFileBackend::Access(fd, bytes, size, offset, write);
    --failingAccesses;
    errno = accessError;
    return -1;
  }
  // The argument of value_or is evaluated even when an identity is set, so the real lookup runs
  // each time and its result is then dropped.
  OperatorIdentity Identity() const override { return identity.value_or(ResourceFileBackend::Identity()); }
};

// The program started the way oven-controller starts it, on a fake tree.
struct RealPorts {
  // Declared first because the registry and the backend take their paths from it while they are
  // constructed; it is also the last to be destroyed.
  FakeBoardTree tree;
  SysfsRegistrySource registry{tree.devicesDir()};
  RefusingBackend ports{tree.devicesDir(), tree.lockdownFile()};
  OvenHarness h;  // last: it ends the program before the backend goes

  // Registers the addresses of two members, so the object has to stay where it was made. Nothing
  // is discovered yet: a test edits the tree between this constructor and start().
  RealPorts() {
    h.writeSetup();
    SetRegistrySource(&registry);
    SetPortBackend(&ports);
  }
  // The harness gets the opening of the ports as a callback, so the ranges come from the
  // start-up's own discovery on the tree and the backend's answer goes back to it.
  bool start() {
    return h.start([this](const std::vector<PortRange>& ranges) { return ports.Open(ranges); });
  }
  // The texts in the order the boxes were shown; the cast is there because the harness's list is
  // asked for from a const method, and it is only read.
  QStringList shown() const {
    QStringList texts;
    for (const MessageBoxRecord& box : const_cast<OvenHarness&>(h).boxes()) texts << box.text;
    return texts;
  }
  // True when no resource file holds anything but the zeros it was made with.
  bool portsUntouched() const {
    // The pattern "resource?" needs one character after the name, so it takes resource2 and
    // resource3 but not the text table "resource". A file counts as untouched when its number of
    // zero bytes equals its size, whatever that size is; rows that swap in 16 or 256 zero bytes
    // therefore still pass. A write of zeros would not show here.
    for (const QString& slot : QDir(tree.devicesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& file : QDir(tree.slotDir(slot)).entryList({QStringLiteral("resource?")}, QDir::Files))
        if (tree.read(slot, file).count('\0') != tree.read(slot, file).size()) return false;
    return true;
  }
};

// Builds the kernel's table, one line per region holding start, inclusive end and flags, each
// padded to 16 hex digits. The position of a line is its BAR number, so BAR2 needs two lines
// before it. {0xE000, 0xE01F, 0x40101} becomes "0x000000000000e000 0x000000000000e01f
// 0x0000000000040101", a region of 0xE01F - 0xE000 + 1 = 32 ports.
QByteArray ResourceTable(std::initializer_list<std::array<uint64_t, 3>> lines) {
  QByteArray text;
  for (const auto& l : lines)
    text += QStringLiteral("0x%1 0x%2 0x%3\n").arg(l[0], 16, 16, QLatin1Char('0')).arg(l[1], 16, 16, QLatin1Char('0'))
                .arg(l[2], 16, 16, QLatin1Char('0')).toLatin1();
  return text;
}

// The working pair that most rows start from and then damage in one place. Its bases are 0xD000
// for the input board, 0xD100 for the output board and 0xD200 for the calibration region; the port
// numbers in the tests rely on them.
void AddBoth(FakeBoardTree& t) {
  t.add(FakeBoardTree::InputBoard());
  t.add(FakeBoardTree::OutputBoard());
}

}  // namespace

// Lets the function type travel through the test tables, which store their cells as QVariant. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TreeEdit)

class ResourcePortsTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row: the tree, and per message box expected the fragments its text must hold.
  void faultyBoardsEndStartBeforeAnyPort_data() {
    // Kept as a function and run only in the test itself, because each row needs a fresh tree that
    // does not exist yet while the table is built.
    QTest::addColumn<TreeEdit>("edit");
    QTest::addColumn<QStringList>("boxes");
    using T = FakeBoardTree;
    // Both kinds are missing, so two boxes are due. The '|' within "[8|16]" is split like a
    // separator: the test looks for "PCI-DA12-[8" and "16] not found!", and the text holds both.
    QTest::newRow("no board") << TreeEdit([](T&) {})
                              << QStringList{QStringLiteral("PCI-A12-16A not found!"),
                                             QStringLiteral("PCI-DA12-[8|16] not found!")};
    // The register base stays valid at 0xD100, so the calibration region alone is at fault.
    QTest::newRow("calibration base 0") << TreeEdit([](T& t) {
      t.add(T::InputBoard());
      t.add(T::OutputBoard(0xD100, 0));
    }) << QStringList{kOut + QStringLiteral(" (PCI-DA12-16)|calibration region (BAR3) has no base address")};
    QTest::newRow("memory BAR") << TreeEdit([](T& t) {
      T::Device d = T::InputBoard();
      d.bars[2].flags = T::kMemory;
      t.add(d);
      t.add(T::OutputBoard());
    }) << QStringList{kIn + QStringLiteral(" (PCI-A12-16A)|register region (BAR2) is not an I/O port range")};
    QTest::newRow("16 ports") << TreeEdit([](T& t) {
      t.add(T::InputBoard());
      T::Device d = T::OutputBoard();
      d.bars[3].size = 16;
      t.add(d);
    }) << QStringList{kOut + QStringLiteral("|calibration region (BAR3) has 16 ports, 32 are needed")};
    // Only the kernel's table is zeroed; the configuration header still holds the base. The table
    // is written after AddBoth because adding a board must not put its own table back.
    QTest::newRow("BAR not assigned by the kernel") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kIn, QStringLiteral("resource"), ResourceTable({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    }) << QStringList{kIn + QStringLiteral("|register region (BAR2) is not assigned by the kernel")};
    // The third line moves BAR2 to 0xE000 while the header says 0xD100. The fourth keeps BAR3 at
    // 0xD200, where both agree, so BAR2 is the region the message names.
    QTest::newRow("header and kernel disagree") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kOut, QStringLiteral("resource"),
              ResourceTable({{0, 0, 0}, {0, 0, 0}, {0xE000, 0xE01F, 0x40101}, {0xD200, 0xD21F, 0x40101}}));
    }) << QStringList{kOut + QStringLiteral("|register region (BAR2) starts at 0xd100 in the configuration header but "
                                            "at 0xe000 for the kernel")};
    // The second board has its own slot and a base of its own, 0xD400, so nothing but the number
    // of boards can be objected to.
    QTest::newRow("two input boards") << TreeEdit([](T& t) {
      AddBoth(t);
      t.add(T::InputBoard(0xD400, QStringLiteral("0000:05:00.0")));
    }) << QStringList{QStringLiteral("2 boards of the kind PCI-A12-16A are fitted (0000:03:00.0, 0000:05:00.0); "
                                     "the oven needs exactly one")};
    // The two output kinds count as one, since the oven takes either but not both. The message
    // lists 0000:02:00.0 first although it was added last.
    QTest::newRow("an 8- and a 16-channel output board") << TreeEdit([](T& t) {
      AddBoth(t);
      t.add(T::OutputBoard(0xD400, 0xD500, false, QStringLiteral("0000:02:00.0")));
    }) << QStringList{QStringLiteral("2 boards of the kind PCI-DA12-8 or PCI-DA12-16 are fitted (0000:02:00.0, "
                                     "0000:04:00.0)")};
    QTest::newRow("resource table missing") << TreeEdit([](T& t) {
      AddBoth(t);
      t.remove(kIn, QStringLiteral("resource"));
    }) << QStringList{kIn + QStringLiteral("|the kernel's resource table cannot be read")};
    // The line has a start and an end but no flags, one field short of a table line.
    QTest::newRow("resource table not text") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kOut, QStringLiteral("resource"), "0xd100 0xd11f\n");
    }) << QStringList{kOut + QStringLiteral("|resource table is not readable text")};
    // Two boxes follow from one fault: the header is reported as unreadable, and a board that
    // cannot be identified then also counts as not found. The output board is intact and adds
    // none.
    QTest::newRow("short configuration header") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kIn, QStringLiteral("config"), QByteArray(10, '\0'));
    }) << QStringList{kIn + QStringLiteral("|configuration header cannot be read (only 10 bytes)"),
                      QStringLiteral("PCI-A12-16A not found!")};
    // Permission bits would not stop root, so a directory takes the place of the file. The file
    // has to be removed first, as a directory cannot be made under a name in use.
    QTest::newRow("decoding off, enable not writable") << TreeEdit([](T& t) {
      T::Device d = T::InputBoard();
      d.enabled = false;
      t.add(d);
      t.add(T::OutputBoard());
      t.remove(kIn, QStringLiteral("enable"));
      QDir().mkpath(t.path(kIn, QStringLiteral("enable")));  // a write fails whoever runs the test
    }) << QStringList{kIn + QStringLiteral("|I/O decoding is off and cannot be switched on|udev rule")};
    // The kernel marks the mode in force with brackets, so the replacement gives "none [integrity]
    // confidentiality" for the first mode. The lambda keeps only the pointer, which stays valid
    // because it points to a string literal.
    for (const char* mode : {"integrity", "confidentiality"}) {
      QTest::addRow("lockdown %s", mode) << TreeEdit([mode](T& t) {
        AddBoth(t);
        QFile f(t.lockdownFile());
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("none integrity confidentiality\n").replace(mode, QByteArray("[") + mode + "]"));
      }) << QStringList{QStringLiteral("locked down|[%1]|Secure Boot").arg(QLatin1String(mode))};
    }
    // The table still says 32 ports, so the two sources of the size disagree; the next row does
    // the same in the other direction.
    QTest::newRow("resource file smaller than the region") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kOut, QStringLiteral("resource3"), QByteArray(16, '\0'));
    }) << QStringList{kOut + QStringLiteral("|calibration region (BAR3) has 32 ports in the kernel's resource table, but "
                                            "its file resource3 holds 16 bytes")};
    QTest::newRow("resource file larger than the region") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kIn, QStringLiteral("resource2"), QByteArray(256, '\0'));
    }) << QStringList{kIn + QStringLiteral("|register region (BAR2) has 32 ports|its file resource2 holds 256 bytes")};
    QTest::newRow("kernel without port I/O: resource file missing") << TreeEdit([](T& t) {
      AddBoth(t);
      t.remove(kOut, QStringLiteral("resource3"));
    }) << QStringList{kOut + QStringLiteral("/resource3 does not exist|offers no port I/O")};
  }

  // Runs the start on the edited tree and compares the boxes in order, one list entry per box.
  void faultyBoardsEndStartBeforeAnyPort() {
    QFETCH(TreeEdit, edit);
    QFETCH(QStringList, boxes);
    RealPorts r;
    edit(r.tree);
    QVERIFY(!r.start());
    const QStringList shown = r.shown();
    // Has to come before the loop: it leaves the test on a mismatch, which keeps shown[i] within
    // range below.
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
      for (const QString& fragment : boxes[i].split(QLatin1Char('|')))
        QVERIFY2(shown[i].contains(fragment), qPrintable(shown[i] + QStringLiteral("\nlacks: ") + fragment));
    for (const MessageBoxRecord& box : r.h.boxes()) QCOMPARE(box.icon, MessageIcon::Error);
    // The refusal must come before the first write, so the files still hold their zeros and the
    // monitoring timer was not started.
    QVERIFY(r.portsUntouched());
    QVERIFY(!Sv().Timers.Timer1->isActive());
  }

  // A refused open names the file and the remedy that fits its group and permissions and the
  // user: the rows give the file's mode and group and who the user is.
  void refusedFileNamesTheRemedy_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fileOfOven");  // the file belongs to the group "oven"
    QTest::addColumn<bool>("member");      // this session is in the group
    QTest::addColumn<bool>("listed");      // the group database names the user
    QTest::addColumn<bool>("ovenExists");
    // Part of the expected text; "%1" is filled in at run time with the name of the file's real
    // group, which depends on who runs the tests.
    QTest::addColumn<QString>("remedy");
    QTest::newRow("file still root's") << 0600 << false << true << true << true
                                       << "The file belongs to the group \"%1\": the udev rule";
    QTest::newRow("user not in the group") << 0660 << true << false << false << true
                                           << "belongs to the group \"oven\", but this user is not in it: add the user";
    // Differs from the row before only in the group database: it names the user, but the session
    // does not have the group yet, so a new login is the remedy instead of adding the user.
    QTest::newRow("user added after logging in") << 0660 << true << false << true << true
                                                 << "added to the group \"oven\" after the session began: log out and in";
    QTest::newRow("group oven, mode 0600, a member") << 0600 << true << true << true << true
                                                     << "this user is in it, but its permissions (0600) do not let the "
                                                        "user read and write it: the udev rule";
    // Group read without group write is not enough, because the ports are both read and written.
    QTest::newRow("group oven, mode 0640, a member") << 0640 << true << true << true << true
                                                     << "this user is in it, but its permissions (0640)";
    // Group and mode both allow the access, yet the open was refused, so the permissions cannot be
    // the explanation.
    QTest::newRow("permissions allow it") << 0660 << true << true << true << true
                                          << "permissions (0660) let this user read and write it: the kernel's security "
                                             "policy refused";
    QTest::newRow("no group oven on the PC") << 0660 << false << false << false << false
                                             << "This PC has no group \"oven\": installing the package creates it";
  }

  // Sets up a real file mode and an invented user, then lets the start fail on the input board's
  // register file. The refusal comes from the backend's override, not from the mode, so the
  // outcome is the same when root runs the tests; mode and groups only decide the advice in the
  // message.
  void refusedFileNamesTheRemedy() {
    QFETCH(int, mode);
    QFETCH(bool, fileOfOven);
    QFETCH(bool, member);
    QFETCH(bool, listed);
    QFETCH(bool, ovenExists);
    QFETCH(QString, remedy);
    RealPorts r;
    AddBoth(r.tree);
    r.ports.refusedPath = r.tree.path(kIn, QStringLiteral("resource2"));
    r.ports.refusal = EACCES;
    const QByteArray native = QFile::encodeName(r.ports.refusedPath);
    QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(mode)), 0);
    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    // Giving a file to another group may need privileges, so the file keeps its group and the id
    // of "oven" moves instead: the file's own id when it should belong to "oven", otherwise that
    // id plus 1000.
    const gid_t oven = fileOfOven ? st.st_gid : st.st_gid + 1000;
    OperatorIdentity who;
    // With another owner the group bits decide, not the owner's bits.
    who.uid = st.st_uid + 1;  // not the file's owner
    // The only group of the session; oven + 1 is neither "oven" nor the file's group.
    who.groups = {member ? oven : oven + 1};
    if (ovenExists) who.ovenGroup = oven;
    who.listedInOvenGroup = listed;
    r.ports.identity = who;
    QVERIFY(!r.start());
    QCOMPARE(r.shown().size(), 1);
    const QString text = r.shown()[0];
    // Returns null when the id has no entry in the group database; the number is then expected in
    // place of the name.
    const group* fileGroup = getgrgid(st.st_gid);
    const QString expected = remedy.contains(QStringLiteral("%1"))
                                 ? remedy.arg(fileGroup ? QString::fromLocal8Bit(fileGroup->gr_name) : QString::number(st.st_gid))
                                 : remedy;
    for (const QString& part : {QStringLiteral("No permission to open ") + r.ports.refusedPath, expected})
      QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY(r.portsUntouched());
  }

  // What an access that fails tells: what the kernel did, and where the access lay.
  void failedAccessSaysWhatHappened_data() {
    QTest::addColumn<int>("fileSize");    // the input board's resource2 after the start
    QTest::addColumn<int>("error");       // of the next access, 0: none
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("cause");
    // Offset 20 lies beyond all 16 bytes, so a read returns 0 bytes without any errno; the message
    // has to work from the count and the file's size.
    QTest::newRow("read past the file's end") << 16 << 0 << false << 1
                                              << "only 0 of 1 bytes read: the access at offset 20 reaches past the end "
                                                 "of the file, which holds 16 bytes";
    // With 21 bytes only the one at offset 20 is left, so the word comes back half read.
    QTest::newRow("word across the file's end") << 21 << 0 << false << 2
                                                << "only 1 of 2 bytes read: the access at offset 20 reaches past the "
                                                   "end of the file, which holds 21 bytes";
    // A write past the end of a regular file would extend it and succeed, so the kernel's refusal
    // is injected as EFBIG.
    QTest::newRow("write the kernel finds past the end") << 16 << EFBIG << true << 1
                                                         << "File too large: the access at offset 20 reaches past the "
                                                            "end of the file, which holds 16 bytes";
    // The file keeps its full 32 bytes, so the cause can come only from the errno.
    QTest::newRow("board removed") << 32 << ENODEV << false << 1 << "No such device: the board has gone";
    QTest::newRow("kernel refuses") << 32 << EPERM << true << 2 << "the kernel refused the access";
  }

  void failedAccessSaysWhatHappened() {
    QFETCH(int, fileSize);
    QFETCH(int, error);
    QFETCH(bool, write);
    QFETCH(int, width);
    QFETCH(QString, cause);
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    // Done after the start, since a file of the wrong size ends the start-up itself.
    QVERIFY(QFile::resize(r.tree.path(kIn, QStringLiteral("resource2")), fileSize));
    // With error 0 nothing is injected and the access meets the shortened file; otherwise exactly
    // the next access fails.
    r.ports.failingAccesses = error ? 1 : 0;
    r.ports.accessError = error;
    // Offset 20 from the input board's base gives 0xD014, the port the message must name.
    const uint16_t port = 0xD000 + 20;
    try {
      if (write) width == 1 ? OutPortB(port, 1) : OutPort(port, 1);
      else width == 1 ? void(InPortB(port)) : void(InPort(port));
      // Reached only if nothing was thrown; QFAIL records the failure and returns from the test,
      // so the handler below does not see it.
      QFAIL("the access did not fail");
    } catch (const HardwareError& e) {
      const QString place = QStringLiteral("PCI-A12-16A not responding (%1 at 0xd014: ")
                                .arg(r.tree.path(kIn, QStringLiteral("resource2")));
      QVERIFY2(e.text().startsWith(place) && e.text().contains(cause), qPrintable(e.text()));
    }
  }

  // An access interrupted by a signal is made again, as often as it is interrupted.
  void interruptedAccessIsRepeated() {
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    r.tree.setPortBytes(kIn, 2, 20, QByteArray("\x5A", 1));
    // Three interruptions and then the access that succeeds make the 4 attempts checked below.
    r.ports.failingAccesses = 3;
    r.ports.accessError = EINTR;
    r.ports.attempts = 0;
    QCOMPARE(InPortB(0xD000 + 20), uint8_t(0x5A));
    QCOMPARE(r.ports.attempts, 4);
    // The same for a write: it is interrupted twice, and the byte must still land at offset 21.
    r.ports.failingAccesses = 2;
    OutPortB(0xD000 + 21, 0xA5);
    QCOMPARE(r.tree.portByte(kIn, 2, 21), uint8_t(0xA5));
  }

  void startsOnWorkingBoards_data() {
    QTest::addColumn<TreeEdit>("edit");
    QTest::addColumn<bool>("dac16");
    // Shows whether the program wrote the "enable" file: the tree's own content ends in a newline,
    // while the program writes a bare "1". "1\n" or "0\n" therefore means it was left alone.
    QTest::addColumn<QByteArray>("enableAfter");
    using T = FakeBoardTree;
    QTest::newRow("16-channel board, another vendor's device") << TreeEdit([](T& t) { t.addOven(); }) << true
                                                                << QByteArray("1\n");
    QTest::newRow("8-channel board") << TreeEdit([](T& t) {
      t.add(T::InputBoard());
      t.add(T::OutputBoard(0xD100, 0xD200, false));
    }) << false << QByteArray("1\n");
    QTest::newRow("lockdown none") << TreeEdit([](T& t) {
      AddBoth(t);
      QFile f(t.lockdownFile());
      f.open(QIODevice::WriteOnly);
      f.write("[none] integrity confidentiality\n");
    }) << true << QByteArray("1\n");
    QTest::newRow("decoding off: switched on") << TreeEdit([](T& t) {
      T::Device d = T::InputBoard();
      d.enabled = false;
      t.add(d);
      t.add(T::OutputBoard());
    }) << true << QByteArray("1");
    // The board's header already has decoding on, so the "0" in the file is no reason to write to
    // it.
    QTest::newRow("firmware decodes, no driver enabled it") << TreeEdit([](T& t) {
      AddBoth(t);
      t.write(kIn, QStringLiteral("enable"), "0\n");
    }) << true << QByteArray("0\n");
    // Its header would claim the input board's base 0xD000 and make a second board of that kind;
    // the vendor file alone has to rule it out.
    QTest::newRow("another vendor's device with a board's header") << TreeEdit([](T& t) {
      AddBoth(t);
      T::Device other = T::InputBoard(0xD000, QStringLiteral("0000:00:1f.0"));
      t.add(other);
      t.write(other.slot, QStringLiteral("vendor"), "0x8086\n");
      t.remove(other.slot, QStringLiteral("config"));  // not even looked at
    }) << true << QByteArray("1\n");
  }

  void startsOnWorkingBoards() {
    QFETCH(TreeEdit, edit);
    QFETCH(bool, dac16);
    QFETCH(QByteArray, enableAfter);
    RealPorts r;
    edit(r.tree);
    // On failure the texts of the boxes are printed, which tell why the start was refused.
    QVERIFY2(r.start(), qPrintable(r.shown().join(QLatin1Char('\n'))));
    QVERIFY(r.shown().isEmpty());
    QCOMPARE(Sv().Boards.AdcBase, uint16_t(0xD000));
    QCOMPARE(Sv().Boards.DacBase, uint16_t(0xD100));
    QCOMPARE(Sv().Boards.DacCalBase, uint16_t(0xD200));
    QCOMPARE(Sv().Boards.Dac16, dac16);
    QCOMPARE(r.tree.read(kIn, QStringLiteral("enable")), enableAfter);
    // The idle state went to the input board's file: 8255 control word, port A all high.
    QCOMPARE(r.tree.portByte(kIn, 2, adc::kPpiControl), adc::kPpiModeAOutBCIn);
    QCOMPARE(r.tree.portByte(kIn, 2, adc::kPortA), uint8_t(0xFF));
  }

  // Every range the program uses reaches its own file at base + offset, bytes and
  // little-endian words, reads and writes.
  void mapsEveryRangeToItsFile_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::newRow("input board, first byte") << kIn << 2 << 0xD000 << 0 << 1;
    QTest::newRow("input board, last byte") << kIn << 2 << 0xD000 << 31 << 1;
    // A word at offset 30 covers bytes 30 and 31, the last place where it fits into 32 ports.
    QTest::newRow("input board, last word") << kIn << 2 << 0xD000 << 30 << 2;
    QTest::newRow("output board, first word") << kOut << 2 << 0xD100 << 0 << 2;
    QTest::newRow("output board, last byte") << kOut << 2 << 0xD100 << 31 << 1;
    QTest::newRow("calibration, first byte") << kOut << 3 << 0xD200 << 0 << 1;
    QTest::newRow("calibration, last word") << kOut << 3 << 0xD200 << 30 << 2;
  }

  // Checks both directions against the file itself, not by reading back through the port, so an
  // error made alike in reads and writes cannot cancel out.
  void mapsEveryRangeToItsFile() {
    QFETCH(QString, slot);
    QFETCH(int, bar);
    QFETCH(int, base);
    QFETCH(int, offset);
    QFETCH(int, width);
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    const auto port = static_cast<uint16_t>(base + offset);
    if (width == 1) {
      OutPortB(port, 0xA5);
      QCOMPARE(r.tree.portByte(slot, bar, offset), uint8_t(0xA5));
      // A value other than the one just written, so the read must fetch it from the file.
      r.tree.setPortBytes(slot, bar, offset, QByteArray("\x3C", 1));
      QCOMPARE(InPortB(port), uint8_t(0x3C));
    } else {
      // The low byte goes to the lower port: 0x34 at the offset and 0x12 after it. In the other
      // direction the bytes CD AB read as 0xABCD.
      OutPort(port, 0x1234);
      QCOMPARE(r.tree.portByte(slot, bar, offset), uint8_t(0x34));
      QCOMPARE(r.tree.portByte(slot, bar, offset + 1), uint8_t(0x12));
      r.tree.setPortBytes(slot, bar, offset, QByteArray("\xCD\xAB", 2));
      QCOMPARE(InPort(port), uint16_t(0xABCD));
    }
  }

  void refusesPortsOutsideTheRanges_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("width");
    QTest::newRow("below the input board") << 0xCFFF << 1;
    QTest::newRow("past the input board") << 0xD020 << 1;
    // The first byte, 0xD01F, is the board's last port, but the second would be 0xD020; a check of
    // the start alone would let it through.
    QTest::newRow("word across the input board's end") << 0xD01F << 2;
    // The region starts at 0xD200 and has 32 ports, so 0xD21F is its last.
    QTest::newRow("past the calibration region") << 0xD220 << 2;
  }

  // Reads and writes are both tried, since each has to be refused before it reaches a file.
  void refusesPortsOutsideTheRanges() {
    QFETCH(int, port);
    QFETCH(int, width);
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    const auto p = static_cast<uint16_t>(port);
    QVERIFY_THROWS_EXCEPTION(HardwareError, width == 1 ? void(InPortB(p)) : void(InPort(p)));
    QVERIFY_THROWS_EXCEPTION(HardwareError, width == 1 ? OutPortB(p, 1) : OutPort(p, 1));
  }

  // The input board leaves the bus: the monitoring cycle says once that it does not answer
  // and keeps running; nothing made up is shown. (Writes to an emptied regular file still
  // land, so here the measurements end at the status poll; the fault line read past the
  // written bytes fails as the kernel's files fail.)
  void vanishedInputBoardIsNotResponding() {
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    // An old reading is put in the field so that the check for "----" proves it was cleared, not
    // merely never filled.
    Controls.ActualTempEdit->setText(QStringLiteral("21"));
    r.tree.vanish(kIn);
    // Two cycles meet the same dead board, yet one box is expected: the message must not come
    // again with each cycle.
    r.h.runCycle();
    r.h.runCycle();
    QCOMPARE(r.shown().size(), 1);
    QVERIFY2(r.shown()[0].startsWith(QStringLiteral("PCI-A12-16A not responding")), qPrintable(r.shown()[0]));
    QVERIFY(Sv().Timers.Timer1->isActive());
    QCOMPARE(Controls.ActualTempEdit->text(), QStringLiteral("----"));  // no reading, not the old number
    try {
      InPortB(Sv().Boards.AdcBase + adc::kPortB);
      QFAIL("a read from a board that has gone returned a value");
    } catch (const HardwareError& error) {
      QVERIFY2(error.text().startsWith(QStringLiteral("PCI-A12-16A not responding (")), qPrintable(error.text()));
      QVERIFY2(error.text().contains(QStringLiteral("the board has gone")), qPrintable(error.text()));
    }
  }

  // Here the output board goes, and a set point written to it must end in an error that names that
  // board instead of passing unnoticed.
  void vanishedOutputBoardRefusesSetPoints() {
    RealPorts r;
    AddBoth(r.tree);
    QVERIFY(r.start());
    r.tree.vanish(kOut);
    try {
      WriteTempDac(Sv().Boards, 100);
      QFAIL("the write reached a board that has gone");
    } catch (const HardwareError& error) {
      QVERIFY2(error.text().startsWith(QStringLiteral("PCI-DA12-16 not responding (")), qPrintable(error.text()));
    }
  }
};

QTEST_MAIN(ResourcePortsTest)
#include "test_resource_ports.moc"
#include "state/SupervisionState.h"
