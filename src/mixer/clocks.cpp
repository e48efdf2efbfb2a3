// Date and time, the running time of the piece, and the stopwatch reset.
#include "engine/main_window.h"
#include "platform/text.h"

#include <QLocale>

namespace sonoquill {

namespace {
// The locale's medium time: its short form with the seconds added where it
// has none, joined to the minutes by the same separator the locale puts
// between hours and minutes ("14:05:09", "14.05.09"). The long form would
// carry the time zone, and its separators are not always the medium ones.
QString mediumTime(const QLocale& loc, const QTime& t) {
    QString fmt = loc.timeFormat(QLocale::ShortFormat);
    const int m = fmt.lastIndexOf("mm");
    if (!fmt.contains('s') && m >= 0) {
        int from = m;
        while (from > 0 && !fmt.at(from - 1).isLetter()) --from;
        QString sep = fmt.mid(from, m - from);
        if (sep.isEmpty() || sep.contains('\'')) sep = ":";
        fmt.insert(m + 2, sep + "ss");
    }
    return loc.toString(t, fmt);
}
} // namespace

void main::timeString_Open() { anzeige(); }

void main::anzeige() { timeString->setText(stu1->text() + ":" + min1->text() + ":" + sec1->text()); }

void main::laufzeit() {
    int64_t s = sec1->text().toLongLong();
    int64_t m = min1->text().toLongLong();
    int64_t h = stu1->text().toLongLong();
    s = s + 1;
    if (s > 59) {
        s = 0;
        m = m + 1;
        if (m > 59) {
            m = 0;
            h = h + 1;
        }
    }
    sec1->setText(twoDigits(s));
    min1->setText(twoDigits(m));
    stu1->setText(twoDigits(h));
}

void main::TimerZeit_Action(Timer&) {
    anzeige();
    laufzeit();
}

void main::TimerDate_Action(Timer&) {
    const QDateTime now = platform_.clock.now();
    const QLocale loc;
    timeDate->setText(loc.toString(now.date(), QLocale::ShortFormat) + " " + mediumTime(loc, now.time()));
}

void main::zeitReset() {
    sec->setText("00");
    min->setText("00");
    stu->setText("00");
}

} // namespace sonoquill
