// The single-instance guard and the start-up's refusal of a second copy.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controls/app_message_box.h"
#include "platform/instance_lock.h"
#include "shell/salvor_app.h"
#include "shell_test_support.h"

using namespace keelmend;
namespace fs = std::filesystem;

// The slots build InstanceLock objects on folders inside one temporary directory that lives as
// long as the test object, so every slot uses its own subfolder name and no run touches a real
// lock place.
class InstanceLockTest : public QObject {
  Q_OBJECT

 private:
  // Returns temp_/name after creating it and any parents; a folder that already exists is reused,
  // since create_directories then returns false instead of throwing.
  fs::path Dir(const char* name) {
    const fs::path dir = fs::path(temp_.path().toStdString()) / name;
    fs::create_directories(dir);
    return dir;
  }
  QTemporaryDir temp_;

 private slots:
  void firstHoldsSecondIsRefused() {
    const auto dir = Dir("refused");
    // Same name and same directory list, so both objects resolve to one lock file; the second is
    // refused although it lives in the same process as the holder.
    InstanceLock first(kInstanceMutexName, {dir});
    QVERIFY(first.Held());
    QVERIFY(!first.AlreadyRunning());
    InstanceLock second(kInstanceMutexName, {dir});
    QVERIFY(second.AlreadyRunning());
    QVERIFY(!second.Held());
    // A refused lock still records the path it found held, and here that path equals the holder's.
    QCOMPARE(second.LockFile(), first.LockFile());
  }

  void nameIsFreeAgainAfterTheHolderEnds() {
    const auto dir = Dir("again");
    {
      InstanceLock first(kInstanceMutexName, {dir});
      QVERIFY(first.Held());
    }
    InstanceLock next(kInstanceMutexName, {dir});
    QVERIFY(next.Held());
  }

  void otherNamesDoNotCollide() {
    const auto dir = Dir("names");
    InstanceLock first(kInstanceMutexName, {dir});
    // A different name in the same directory gives a different lock file name through
    // LockFileName, so both locks hold at once.
    InstanceLock other("Global\\{another-program}", {dir});
    QVERIFY(first.Held());
    QVERIFY(other.Held());
  }

  // flock belongs to the open file, so another process sees it too.
  void anotherProcessIsRefused() {
    const auto dir = Dir("process");
    InstanceLock first(kInstanceMutexName, {dir});
    QVERIFY(first.Held());
    // fork copies this process with its held lock; the child builds its own lock and reports only
    // through its exit status, because the parent can read nothing else from it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      InstanceLock second(kInstanceMutexName, {dir});
      ::_exit(second.AlreadyRunning() ? 0 : 1);
    }
    int status = 0;
    // Reaping the child and requiring a normal exit rules out a crash or signal; status 0 means
    // the child saw AlreadyRunning.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  // Another user's copy must be able to open the file and see the lock.
  void lockFileIsOpenToEveryUser() {
    const auto dir = Dir("mode");
    // Under umask 077 a plain create would give mode 0600, so the 0666 checked below must be set
    // by the lock itself; the old umask is put back at once so later slots are unaffected.
    const mode_t old = ::umask(077);
    InstanceLock first(kInstanceMutexName, {dir});
    ::umask(old);
    QVERIFY(first.Held());
    struct stat info {};
    QCOMPARE(::stat(first.LockFile().c_str(), &info), 0);
    // Masking with 0777 compares only the permission bits, leaving the file type bits of st_mode
    // out.
    QCOMPARE(info.st_mode & 0777, mode_t{0666});
  }

  void lockFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("program's name")
        << QString::fromLatin1(kInstanceMutexName.data(), kInstanceMutexName.size())
        << "keelmend-basevantrel05ca3573-b449-4e0b-83f5-7fd612e378basevantrel.lock";
    QTest::newRow("no prefix") << "Plain_Name"
                               << "keelmend-plain_name.lock";
    QTest::newRow("path characters dropped") << "Global\\../x/y"
                                             << "keelmend-xy.lock";
    QTest::newRow("nothing usable") << "Global\\{}"
                                    << "keelmend-instance.lock";
  }
  void lockFileName() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    // LockFileName is static, so it is checked on its own, with no lock object and no directory.
    QCOMPARE(QString::fromStdString(InstanceLock::LockFileName(name.toStdString())), file);
  }

  // Unusable places are passed over for the next one.
  void fallsBackToTheNextDirectory_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("a file, not a directory") << "file";
    QTest::newRow("symbolic link at the lock path") << "link";
    QTest::newRow("directory at the lock path") << "dir";
  }
  // Each row puts one obstacle in the first directory; the lock must then land in next, and in the
  // link row the symlink's target must keep its text.
  void fallsBackToTheNextDirectory() {
    QFETCH(QString, obstacle);
    // Each row gets its own base folder, so obstacles from earlier rows do not carry over.
    const auto base = Dir(("fallback-" + obstacle).toUtf8().constData());
    const auto blocked = base / "blocked";
    const auto victim = base / "victim.txt";
    const std::string lockName = InstanceLock::LockFileName(kInstanceMutexName);
    // The "missing" row creates nothing, so blocked does not exist; the "file" row makes blocked a
    // regular file where a directory is expected.
    if (obstacle == "file") {
      std::ofstream(blocked.string()) << "x";
    } else if (obstacle == "link") {
      fs::create_directories(blocked);
      std::ofstream(victim.string()) << "keep";
      // The lock path inside blocked is a symlink to victim; opening through it for writing would
      // change victim's "keep", which is read back below.
      fs::create_symlink(victim, blocked / lockName);
    } else if (obstacle == "dir") {
      // A directory occupies the lock file's own name.
      fs::create_directories(blocked / lockName);
    }
    const auto next = base / "next";
    fs::create_directories(next);
    InstanceLock lock(kInstanceMutexName, {blocked, next});
    QVERIFY(lock.Held());
    QCOMPARE(lock.LockFile(), next / lockName);
    if (obstacle == "link") {
      std::ifstream in(victim.string());
      std::string text;
      in >> text;
      QCOMPARE(QString::fromStdString(text), QStringLiteral("keep"));
    }
  }

  // With nowhere to put the lock the program runs unguarded, not at all.
  void noUsableDirectoryNeitherHoldsNorRefuses() {
    // The only listed directory is never created, so there is no candidate for the lock file.
    InstanceLock lock(kInstanceMutexName, {fs::path(temp_.path().toStdString()) / "none"});
    QVERIFY(!lock.Held());
    QVERIFY(!lock.AlreadyRunning());
  }

  // second is refused in this process; one OK answer is queued for the message
  // RefuseSecondInstance is expected to show.
  void secondCopyIsToldAndCreatesNoWindow() {
    const auto dir = Dir("startup");
    InstanceLock first(kInstanceMutexName, {dir});
    InstanceLock second(kInstanceMutexName, {dir});
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    query.AnswerMessage(kIdOk);
    QVERIFY(RefuseSecondInstance(second));
    QCOMPARE(query.Asked().size(), 1);
    QCOMPARE(query.Asked().first().text,
             QStringLiteral("Another instance of application is already running"));
    QCOMPARE(query.Asked().first().style, 64);
    QCOMPARE(query.Asked().first().kind,
             ScriptedUserQuery::Kind::kSystemMessage);  // the desktop's own box
    // No top-level widget exists afterwards: the message went through the scripted query, and no
    // main window was built.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void firstCopyIsNotAsked() {
    const auto dir = Dir("first");
    InstanceLock first(kInstanceMutexName, {dir});
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    // A holder is not refused, and the query records no question at all.
    QVERIFY(!RefuseSecondInstance(first));
    QVERIFY(query.Asked().isEmpty());
  }
};

QTEST_MAIN(InstanceLockTest)
#include "shell_instance_lock_test.moc"
