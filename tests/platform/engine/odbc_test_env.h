#pragma once
// The ODBC tests' own driver manager set-up: the driver list and the user data source file
// live in a temp folder (ODBCSYSINI, ODBCINI, HOME), never in the machine's or the user's files.
// The drivers are the Debian packages libsqliteodbc ("SQLite3") and odbc-mdbtools ("MDBTools").

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class OdbcTestEnvironment {
public:
  OdbcTestEnvironment()
  {
    for (const char *name : kVariables)
      saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    QFile drivers(dir_.filePath(QStringLiteral("odbcinst.ini")));
    EXPECT_TRUE(drivers.open(QIODevice::WriteOnly));
    drivers.write("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n"
                  "[MDBTools]\nDescription=MDBTools Driver\nDriver=libmdbodbc.so\n");
    drivers.close();
    qputenv("ODBCSYSINI", dir_.path().toLocal8Bit());
    qputenv("ODBCINI", UserIni().toLocal8Bit());
    qputenv("HOME", dir_.path().toLocal8Bit());
  }
  ~OdbcTestEnvironment()
  {
    for (const Saved &s : saved_) {
      if (s.WasSet)
        qputenv(s.Name, s.Value);
      else
        qunsetenv(s.Name);
    }
  }
  OdbcTestEnvironment(const OdbcTestEnvironment &) = delete;
  OdbcTestEnvironment &operator=(const OdbcTestEnvironment &) = delete;

  QString Folder() const { return dir_.path(); }
  QString UserIni() const { return dir_.filePath(QStringLiteral("odbc.ini")); }
  /// The sections (data source names) of the user data source file as it is on disk.
  QStringList UserSources() const
  {
    QFile f(UserIni());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
      return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
      const QByteArray t = line.trimmed();
      if (t.startsWith('[') && t.endsWith(']'))
        out << QString::fromUtf8(t.mid(1, t.size() - 2));
    }
    return out;
  }

private:
  static constexpr const char *kVariables[] = {"ODBCSYSINI", "ODBCINI", "HOME"};
  struct Saved {
    const char *Name;
    QByteArray Value;
    bool WasSet;
  };
  QTemporaryDir dir_;
  QList<Saved> saved_;
};
