/*
 * Tests the punch admission rules. scheduleFor builds a Schedule from a settings record and an
 * employee field lookup, and judge maps that schedule and a moment to a Decision; the tests
 * compare its verdict by name. ReleaseWindow and releaseLength cover temporary releases and their
 * lengths. Most cases are table driven: each starts from the default record, applies an optional
 * setup lambda and also checks that judging leaves the record unchanged. The time-zone tests swap
 * the TZ environment variable through a scoped guard, so local wall-clock times are read in the
 * zone the case names.
 */
#include "punch/Admission.h"

#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace punch;

namespace {

// Baseline record for every case: configuracaopadrao fills it, with "NENHUM" as its second
// argument, so a case only sets the fields it is about.
settings::RegistroPrincipal defaults() {
  settings::RegistroPrincipal r;
  settings::configuracaopadrao(r, "NENHUM");
  return r;
}

// 2024-03-04 is a Monday.
QDateTime monday(int h, int m, int s = 0) { return QDateTime(QDate(2024, 3, 4), QTime(h, m, s)); }

// Lookups lowercase the asked name before reading the map, so map keys must be written in lower
// case ("e1", "seg", "bloqdia"). An absent name yields an empty QString through QMap::value, which
// is how a case leaves a field unset.
EmployeeField employee(QMap<QString, QString> fields) {
  return [fields](const QString &name) { return fields.value(name.toLower()); };
}

// Verdicts are compared as strings so that a failing EXPECT_STREQ prints readable names instead of
// enum values; "?" covers any value outside the switch.
const char *verdictName(Verdict v) {
  switch (v) {
  case Verdict::Admitted: return "admitted";
  case Verdict::OutsideHours: return "outside hours";
  case Verdict::DayBlocked: return "day blocked";
  case Verdict::RefusedQuietly: return "refused quietly";
  case Verdict::BadTime: return "bad time";
  }
  return "?";
}

} // namespace

// The cases pin these rules. Defaults admit at any hour. A window admits through second 59 of its
// end minute and never wraps past midnight. An empty start skips a window even when its end is
// malformed. All 20 general slots are read. Day flags count only as exact "S" or "N". An
// individual schedule applies only when e1 is set, and it replaces general windows 1..12 and the
// block flag, while general 13..20 stay in force.
TEST(Admission, DaysAndWindows) {
  struct Case {
    const char *name;
    // An empty std::function means no change to the defaults; the loop tests it before calling.
    std::function<void(settings::RegistroPrincipal &)> setup;
    QMap<QString, QString> employee;
    QDateTime now;
    Verdict want;
  } cases[] = {
      {"defaults at 00:00", {}, {}, monday(0, 0), Verdict::Admitted},
      {"defaults at 23:59:30", {}, {}, monday(23, 59, 30), Verdict::Admitted},
      {"defaults on Sunday noon", {}, {}, QDateTime(QDate(2024, 3, 10), QTime(12, 0)), Verdict::Admitted},
      {"end minute up to :59", [](auto &r) { r.wi[0] = "08:00"; r.wf[0] = "12:00"; }, {}, monday(12, 0, 59), Verdict::Admitted},
      {"one second after the end minute", [](auto &r) { r.wi[0] = "08:00"; r.wf[0] = "12:00"; }, {}, monday(12, 1, 0), Verdict::OutsideHours},
      {"one second before the start", [](auto &r) { r.wi[0] = "08:00"; r.wf[0] = "12:00"; }, {}, monday(7, 59, 59), Verdict::OutsideHours},
      {"no wrapping past midnight (late)", [](auto &r) { r.wi[0] = "22:00"; r.wf[0] = "06:00"; }, {}, monday(23, 0), Verdict::OutsideHours},
      {"no wrapping past midnight (early)", [](auto &r) { r.wi[0] = "22:00"; r.wf[0] = "06:00"; }, {}, monday(5, 0), Verdict::OutsideHours},
      {"second window admits", [](auto &r) { r.wi[0] = "08:00"; r.wf[0] = "09:00"; r.wi[1] = "13:00"; r.wf[1] = "14:00"; }, {}, monday(13, 30), Verdict::Admitted},
      {"empty start skips the window", [](auto &r) { r.wi[0] = ""; r.wf[0] = "23:59"; }, {}, monday(10, 0), Verdict::OutsideHours},
      {"window 20 counts", [](auto &r) { r.wi[0] = "01:00"; r.wf[0] = "01:01"; r.wi[19] = "10:00"; r.wf[19] = "10:00"; }, {}, monday(10, 0, 30), Verdict::Admitted},
      {"day without control, blocked", [](auto &r) { r.wseg = "N"; r.wbloq = "S"; }, {}, monday(10, 0), Verdict::DayBlocked},
      {"day without control, not blocked: open", [](auto &r) { r.wseg = "N"; r.wbloq = "N"; r.wi[0] = "01:00"; r.wf[0] = "01:00"; }, {}, monday(10, 0), Verdict::Admitted},
      {"day without control, odd block value", [](auto &r) { r.wseg = "N"; r.wbloq = "x"; }, {}, monday(10, 0), Verdict::RefusedQuietly},
      {"lower-case s is no yes", [](auto &r) { r.wseg = "s"; }, {}, monday(10, 0), Verdict::RefusedQuietly},
      {"other days do not matter", [](auto &r) { r.wter = "N"; r.wbloq = "S"; }, {}, monday(10, 0), Verdict::Admitted},
      {"bad start", [](auto &r) { r.wi[0] = "8h"; }, {}, monday(10, 0), Verdict::BadTime},
      {"bad end", [](auto &r) { r.wf[0] = "25:00"; }, {}, monday(10, 0), Verdict::BadTime},
      {"bad end behind an empty start is skipped", [](auto &r) { r.wi[1] = ""; r.wf[1] = "zz"; }, {}, monday(10, 0), Verdict::Admitted},
      // Individual schedules.
      {"individual window admits", {}, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "S"}}, monday(8, 30), Verdict::Admitted},
      {"individual window replaces general 1", {}, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "S"}}, monday(10, 0), Verdict::OutsideHours},
      {"general 13..20 stay in force", [](auto &r) { r.wi[14] = "10:00"; r.wf[14] = "11:00"; }, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "S"}}, monday(10, 30), Verdict::Admitted},
      {"individual window 12 counts", {}, {{"e1", "01:00"}, {"s1", "01:00"}, {"e12", "10:00"}, {"s12", "11:00"}, {"seg", "S"}}, monday(10, 30), Verdict::Admitted},
      {"general 13 stays in force", [](auto &r) { r.wi[12] = "10:00"; r.wf[12] = "11:00"; }, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "S"}}, monday(10, 30), Verdict::Admitted},
      {"general 2..12 do not", [](auto &r) { r.wi[1] = "10:00"; r.wf[1] = "11:00"; }, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "S"}}, monday(10, 30), Verdict::OutsideHours},
      {"individual flags empty: refused quietly", {}, {{"e1", "08:00"}, {"s1", "09:00"}}, monday(8, 30), Verdict::RefusedQuietly},
      {"individual day blocked", {}, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "N"}, {"bloqdia", "S"}}, monday(8, 30), Verdict::DayBlocked},
      {"individual block flag replaces general", [](auto &r) { r.wbloq = "S"; }, {{"e1", "08:00"}, {"s1", "09:00"}, {"seg", "N"}, {"bloqdia", "N"}}, monday(8, 30), Verdict::Admitted},
      {"e1 empty, e2 set: general schedule", [](auto &r) { r.wi[0] = "08:00"; r.wf[0] = "09:00"; }, {{"e2", "10:00"}, {"s2", "11:00"}, {"seg", "N"}}, monday(8, 30), Verdict::Admitted},
  };
  for (const Case &c : cases) {
    // A fresh default record per case, so one case's setup never leaks into the next.
    settings::RegistroPrincipal r = defaults();
    if (c.setup) c.setup(r);
    // Copy taken before judging, so the check below proves that neither scheduleFor nor judge
    // writes into the record; this needs RegistroPrincipal's operator==.
    const settings::RegistroPrincipal before = r;
    const Decision d = judge(scheduleFor(r, employee(c.employee)), c.now);
    EXPECT_STREQ(verdictName(d.verdict), verdictName(c.want)) << c.name;
    EXPECT_EQ(r, before) << c.name << ": the settings record is never touched";
    // A BadTime decision must carry a non-empty error text; the error of other verdicts is not
    // checked.
    if (d.verdict == Verdict::BadTime) {
      EXPECT_FALSE(d.error.isEmpty()) << c.name;
    }
  }
}

// Each week day reads its own flag, in the general schedule and in an
// individual one: a day without control and blocked refuses on that day only.
TEST(Admission, EachWeekDayHasItsOwnFlag) {
  // Both name arrays run Monday first, matching the day offsets added to the Monday below, so
  // index blocked names the same day in both schedules.
  const char *const general[] = {"wseg", "wter", "wqua", "wqui", "wsex", "wsab", "wdom"};
  const char *const individual[] = {"seg", "ter", "qua", "qui", "sex", "sab", "dom"};
  // 7 blocked days times 2 sources gives 14 schedules, each judged on all 7 days: 98 checks.
  for (int blocked = 0; blocked < 7; ++blocked) {
    for (bool own : {false, true}) {
      settings::RegistroPrincipal r = defaults();
      QMap<QString, QString> fields;
      if (own) {
        // The individual window spans the whole day, so only the day flag decides. bloqdia "S"
        // turns the one day marked "N" into DayBlocked.
        fields = {{"e1", "00:00"}, {"s1", "23:59"}, {"bloqdia", "S"}};
        for (int d = 0; d < 7; ++d) fields[individual[d]] = d == blocked ? "N" : "S";
      } else {
        // General path: the defaults keep the windows open, wbloq "S" makes an uncontrolled day
        // refuse, and one day flag is set to "N" through the pointer table.
        r.wbloq = "S";
        // The pointer order must match general[], so the failure message names the field that was
        // actually changed.
        QString *flags[] = {&r.wseg, &r.wter, &r.wqua, &r.wqui, &r.wsex, &r.wsab, &r.wdom};
        *flags[blocked] = "N";
      }
      const Schedule schedule = scheduleFor(r, employee(fields));
      for (int day = 0; day < 7; ++day) {
        // 4 March 2024 is a Monday.
        const QDateTime now(QDate(2024, 3, 4 + day), QTime(12, 0));
        // Only the day whose flag was set to "N" is refused; the other six days must admit at
        // noon.
        EXPECT_STREQ(verdictName(judge(schedule, now).verdict),
                     verdictName(day == blocked ? Verdict::DayBlocked : Verdict::Admitted))
            << (own ? individual : general)[blocked] << " = N, judged on " << qPrintable(now.date().toString("dddd"));
      }
    }
  }
}

// Release windows start at the beginning of the grant minute and admit up to and including the end
// second. Example: a grant at 10:30:45 for "00:01" drops the 45 seconds, so the window runs
// 10:30:00..10:31:00; 10:31:00 admits and 10:31:01 does not.
TEST(Admission, ReleaseWindowLengths) {
  ReleaseWindow w;
  EXPECT_FALSE(w.admits(monday(10, 0))) << "nothing is released at start";

  w.grant(monday(10, 30, 45), "00:01");
  EXPECT_TRUE(w.admits(monday(10, 30, 59)));
  EXPECT_TRUE(w.admits(monday(10, 31, 0)));
  EXPECT_FALSE(w.admits(monday(10, 31, 1)));
  // The admits call past the end closed the window, so a later time inside the old range is
  // refused too.
  EXPECT_FALSE(w.isOpen()) << "an expired window is closed";
  EXPECT_FALSE(w.admits(monday(10, 30, 50))) << "and stays closed";

  // A grant at 23:55:10 for 15 minutes ends at 00:10:00 on the next day, so the window crosses
  // midnight.
  w.grant(monday(23, 55, 10), "00:15");
  EXPECT_TRUE(w.admits(QDateTime(QDate(2024, 3, 5), QTime(0, 10, 0))));
  EXPECT_FALSE(w.admits(QDateTime(QDate(2024, 3, 5), QTime(0, 10, 1))));

  // Valid "h:mm" or "hh:mm" texts come back unchanged. Empty, non-numeric, hour 24 or more, minute
  // 60 or more, no colon, or a negative part each fall back to "00:15".
  EXPECT_EQ(releaseLength("00:01"), "00:01");
  EXPECT_EQ(releaseLength("2:30"), "2:30");
  for (const char *bad : {"", "abc", "24:00", "00:60", "1", "99:99", "-1:00", "00:-1"}) EXPECT_EQ(releaseLength(bad), "00:15") << bad;
}

namespace {

// Local time in the named zone for one test.
class ScopedTimeZone {
public:
  // The old TZ value is kept for the destructor; tzset makes the C library re-read TZ, so
  // local-time conversions follow the new zone.
  explicit ScopedTimeZone(const char *zone) {
    if (const char *old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // The earlier value is put back, or TZ is removed if there was none, so later tests run in the
    // zone they had before.
    if (m_old) setenv("TZ", m_old->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> m_old;
};

} // namespace

// A release lasts its length in real time, also when the clocks change during
// it or when it is granted in the hour that comes twice.
TEST(Admission, ReleaseWindowAcrossClockChanges) {
  // The guard lives to the end of the test, so every QDateTime below is built and compared as
  // local time in this zone.
  ScopedTimeZone lisbon("Europe/Lisbon");
  // 31 March 2024 01:00 becomes 02:00; 27 October 2024 02:00 becomes 01:00.
  const QDateTime beforeSpring(QDate(2024, 3, 31), QTime(0, 55, 30));
  // Building 01:30 directly would be ambiguous in the repeated hour. 00:30 plus 3600 elapsed
  // seconds reaches the first 01:30, and one more hour reaches the second.
  const QDateTime firstAutumnHalfPast = QDateTime(QDate(2024, 10, 27), QTime(0, 30)).addSecs(3600);
  const QDateTime secondAutumnHalfPast = firstAutumnHalfPast.addSecs(3600);
  // Without zone data there is no repeated hour and the second time would read 02:30; the
  // assertion stops the test instead of checking wrongly built cases.
  ASSERT_EQ(secondAutumnHalfPast.time(), QTime(1, 30)) << "the zone is not known here";
  struct Case {
    const char *name;
    QDateTime granted;
    QDateTime lastAdmitted;
  } cases[] = {
      {"granted before the spring change", beforeSpring, beforeSpring.addSecs(-30 + 15 * 60)},
      {"granted in the first 01:30 of autumn", firstAutumnHalfPast.addSecs(45), firstAutumnHalfPast.addSecs(15 * 60)},
      {"granted in the second 01:30 of autumn", secondAutumnHalfPast.addSecs(45),
       secondAutumnHalfPast.addSecs(15 * 60)},
  };
  for (const Case &c : cases) {
    ReleaseWindow w;
    w.grant(c.granted, "00:15");
    EXPECT_TRUE(w.admits(c.granted.addSecs(60))) << c.name;
    EXPECT_TRUE(w.admits(c.lastAdmitted)) << c.name;
    // One second after the last admitted moment is refused, so the length is counted in elapsed
    // seconds and not as a wall-clock difference.
    EXPECT_FALSE(w.admits(c.lastAdmitted.addSecs(1))) << c.name;
  }
  EXPECT_EQ(beforeSpring.addSecs(-30 + 15 * 60).time(), QTime(2, 10)) << "the spring case ends at 02:10";
}

// A system clock set back while a release is open must not lengthen it: the
// window would otherwise admit everyone for as long as the clock went back.
TEST(Admission, ReleaseWindowWhenTheSystemClockIsSetBack) {
  // Each case grants at 10:30:45 for "00:01" (window 10:30:00..10:31:00), then makes the first
  // admits call at setTo, as if the clock had been set back to it.
  struct Case {
    const char *name;
    QDateTime setTo;
    bool admitted;
  } cases[] = {
      {"back within the granted minute", monday(10, 30, 10), true},
      {"back to the very start", monday(10, 30, 0), true},
      {"back one second before the start", monday(10, 29, 59), false},
      {"back an hour", monday(9, 30, 50), false},
      {"back a day", monday(10, 30, 50).addDays(-1), false},
  };
  for (const Case &c : cases) {
    ReleaseWindow w;
    w.grant(monday(10, 30, 45), "00:01");
    // A time before the window's start both refuses and closes the window, so isOpen must agree
    // with the admits result.
    EXPECT_EQ(w.admits(c.setTo), c.admitted) << c.name;
    EXPECT_EQ(w.isOpen(), c.admitted) << c.name;
    // Once closed it stays closed when the clock reaches the old window again.
    EXPECT_EQ(w.admits(monday(10, 30, 50)), c.admitted) << c.name;
  }
}

// Windows and day flags follow the wall clock on the nights the clocks
// change: in São Paulo (changes at midnight, past years) and in Berlin.
TEST(Admission, WindowsOnClockChangeNights) {
  // Each case gives a zone, a moment built in that zone, window 1's start and end, and the text
  // put into both weekend flags.
  struct Case {
    const char *name;
    const char *zone;
    QDateTime now; // built in the zone
    const char *start, *end;
    const char *saturday; // wsab
    Verdict want;
  };
  // The zone is applied while the QDateTime is constructed, so the given wall-clock time is read
  // there. laterSecs adds elapsed seconds, which is how a case reaches the second pass through a
  // repeated hour.
  const auto at = [](const char *zone, QDate d, QTime t, int laterSecs = 0) {
    ScopedTimeZone z(zone);
    return QDateTime(d, t).addSecs(laterSecs);
  };
  const char *sp = "America/Sao_Paulo", *berlin = "Europe/Berlin";
  // São Paulo: 17 Feb 2019 00:00 went back to 16 Feb 23:00 (a Saturday);
  // 4 Nov 2018 00:00 went on to 01:00. Berlin: 31 Mar 2024 02:00 went on to
  // 03:00; 27 Oct 2024 03:00 went back to 02:00.
  const QDate spBack(2019, 2, 16), spOn(2018, 11, 4);
  // The São Paulo back-change moves a Saturday midnight back to 23:00, so the repeated 23:30 must
  // still be Saturday. In the skipped hours the windows follow the wall clock: 00:00..00:30 admits
  // nothing at 01:00 and 00:30..01:10 admits at 01:05.
  const Case cases[] = {
      {"first 23:30 of the repeated hour", sp, at(sp, spBack, QTime(23, 30)), "23:00", "23:59", "S", Verdict::Admitted},
      {"second 23:30 of the repeated hour", sp, at(sp, spBack, QTime(23, 30), 3600), "23:00", "23:59", "S", Verdict::Admitted},
      {"second 23:30 is still Saturday", sp, at(sp, spBack, QTime(23, 30), 3600), "00:00", "23:59", "N", Verdict::DayBlocked},
      {"a window inside the skipped hour admits nothing", sp, at(sp, spOn, QTime(1, 0)), "00:00", "00:30", "S", Verdict::OutsideHours},
      {"a window across the skipped hour", sp, at(sp, spOn, QTime(1, 5)), "00:30", "01:10", "S", Verdict::Admitted},
      {"Berlin: a window across the skipped hour", berlin, at(berlin, QDate(2024, 3, 31), QTime(3, 5)), "02:30", "03:10", "S", Verdict::Admitted},
      {"Berlin: the window's end minute after the change", berlin, at(berlin, QDate(2024, 3, 31), QTime(3, 10, 59)), "02:30", "03:10", "S", Verdict::Admitted},
      {"Berlin: second 02:30 of autumn", berlin, at(berlin, QDate(2024, 10, 27), QTime(2, 30), 3600), "02:00", "02:45", "S", Verdict::Admitted},
      {"Berlin: after the second 02:45", berlin, at(berlin, QDate(2024, 10, 27), QTime(2, 46), 3600), "02:00", "02:45", "S", Verdict::OutsideHours},
  };
  for (const Case &c : cases) {
    // The case is judged under its own zone, so the moment's wall-clock time and weekday read as
    // they did when it was built.
    ScopedTimeZone z(c.zone);
    // A moment that did not exist in the zone would be invalid; this stops the case before judging
    // it.
    ASSERT_TRUE(c.now.isValid()) << c.name;
    settings::RegistroPrincipal r = defaults();
    r.wi[0] = c.start;
    r.wf[0] = c.end;
    // Both weekend flags take the case's value. With wbloq "S", an "N" blocks the day, and the
    // Saturday case depends on the weekday being read correctly.
    r.wsab = c.saturday;
    r.wdom = c.saturday;
    r.wbloq = "S";
    // Passing no employee lookup leaves only the general schedule in the settings record.
    const Decision d = judge(scheduleFor(r, {}), c.now);
    EXPECT_STREQ(verdictName(d.verdict), verdictName(c.want)) << c.name << " at " << qPrintable(c.now.toString(Qt::ISODate));
  }
  {
    // Confirms that the zone data includes the repeated hour; without it the first loop ran on
    // wrongly built times.
    ScopedTimeZone z(sp);
    EXPECT_EQ(at(sp, spBack, QTime(23, 30), 3600).time(), QTime(23, 30)) << "the zone is not known here";
    EXPECT_EQ(at(sp, spBack, QTime(23, 30), 3600).date(), spBack);
  }
}
