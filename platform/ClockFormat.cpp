// The clock's formats: a locale's own without the time zone, and the first that fits a box.
#include "platform/ClockFormat.h"

#include <QList>

namespace platform {

namespace {

struct Piece {
    enum Kind { Quoted, Zone, Blank, Other } kind;
    QString text;
};

bool isBlank(QChar c) { return c.isSpace(); }

// Splits a time format into quoted literals, zone fields, blanks and everything else.
QList<Piece> pieces(const QString& format)
{
    QList<Piece> out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // A quoted literal runs to the next lone quote; '' inside is a quote.
            qsizetype j = i + 1;
            while (j < format.size()) {
                if (format.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < format.size() && format.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = qMin(j + 1, format.size());
            out.append({ Piece::Quoted, format.mid(i, j - i) });
            i = j;
        } else if (c == QLatin1Char('t')) {
            qsizetype j = i;
            while (j < format.size() && format.at(j) == QLatin1Char('t'))
                ++j;
            out.append({ Piece::Zone, format.mid(i, j - i) });
            i = j;
        } else if (isBlank(c)) {
            qsizetype j = i;
            while (j < format.size() && isBlank(format.at(j)))
                ++j;
            out.append({ Piece::Blank, format.mid(i, j - i) });
            i = j;
        } else {
            out.append({ Piece::Other, QString(c) });
            ++i;
        }
    }
    return out;
}

bool encloses(const QList<Piece>& p, qsizetype open, qsizetype close)
{
    if (open < 0 || close >= p.size() || p[open].kind != Piece::Other || p[close].kind != Piece::Other)
        return false;
    static const QString opening = QStringLiteral("([（［");
    static const QString closing = QStringLiteral(")]）］");
    const qsizetype k = opening.indexOf(p[open].text);
    return k >= 0 && closing.at(k) == p[close].text.at(0);
}

// Where the first run of a field letter outside quoted literals lies in a time format.
struct Field {
    qsizetype begin = -1;
    qsizetype end = -1;
};
Field findField(const QString& format, const QString& letters)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && letters.contains(c)) {
            qsizetype j = i;
            while (j < format.size() && format.at(j) == c)
                ++j;
            return { i, j };
        }
    }
    return {};
}

} // namespace

QString longTimeFormatWithoutZone(const QLocale& locale)
{
    return timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
}

QString shortTimeFormatWithSeconds(const QLocale& locale)
{
    QString format = timeFormatWithoutZone(locale.timeFormat(QLocale::ShortFormat));
    if (findField(format, QStringLiteral("s")).begin >= 0)
        return format;
    const Field minutes = findField(format, QStringLiteral("m"));
    if (minutes.begin < 0)
        return format + QStringLiteral(":ss");
    // The seconds follow the minutes as the minutes follow the hours; a separator
    // with text of its own ("H 'h' mm") gives way to a colon.
    QString separator = QStringLiteral(":");
    const Field hours = findField(format, QStringLiteral("hH"));
    if (hours.begin >= 0 && hours.end <= minutes.begin) {
        const QString between = format.mid(hours.end, minutes.begin - hours.end);
        bool plain = !between.isEmpty();
        for (QChar c : between)
            plain = plain && !c.isLetter() && c != QLatin1Char('\'');
        if (plain)
            separator = between;
    }
    format.insert(minutes.end, separator + QStringLiteral("ss"));
    return format;
}

int widestTimeOfDay(const QLocale& locale, const QString& format, const TextRoom& room)
{
    // The widest minute and the widest second as the format itself writes them (two
    // digits or one, in the locale's digits) stand for all; every hour is measured,
    // for its digits and its day-period name.
    const auto widestOf = [&](const auto& timeWith) {
        int widest = 0;
        int widestWidth = -1;
        for (int n = 0; n < 60; ++n) {
            const int w = room.width(locale.toString(timeWith(n), format));
            if (w > widestWidth) {
                widestWidth = w;
                widest = n;
            }
        }
        return widest;
    };
    const int minute = widestOf([](int n) { return QTime(0, n, 0); });
    // Seconds written as the minutes are have the same widest value.
    const Field minutes = findField(format, QStringLiteral("m"));
    const Field seconds = findField(format, QStringLiteral("s"));
    const bool sameForm = minutes.end - minutes.begin == seconds.end - seconds.begin;
    const int second = sameForm ? minute : widestOf([minute](int n) { return QTime(0, minute, n); });
    int widest = 0;
    for (int h = 0; h < 24; ++h)
        widest = qMax(widest, room.width(locale.toString(QTime(h, minute, second), format)));
    return widest;
}

ClockFormat clockFormat(const QLocale& locale, const TextRoom& room)
{
    const QString candidates[]
        = { longTimeFormatWithoutZone(locale), shortTimeFormatWithSeconds(locale), QStringLiteral("HH:mm:ss") };
    for (const QString& format : candidates)
        if (widestTimeOfDay(locale, format, room) <= room.pixels)
            return { locale, format };
    return { QLocale::c(), QStringLiteral("HH:mm:ss") };
}

QString timeFormatWithoutZone(const QString& timeFormat)
{
    QList<Piece> p = pieces(timeFormat);
    for (qsizetype i = 0; i < p.size();) {
        if (p[i].kind != Piece::Zone) {
            ++i;
            continue;
        }
        qsizetype first = i;
        qsizetype last = i;
        if (encloses(p, i - 1, i + 1)) {
            --first;
            ++last;
        }
        if (first > 0 && p[first - 1].kind == Piece::Blank)
            --first;
        else if (last + 1 < p.size() && p[last + 1].kind == Piece::Blank)
            ++last;
        p.remove(first, last - first + 1);
        i = first;
    }
    QString format;
    for (const Piece& piece : p)
        format += piece.text;
    return format.trimmed();
}

} // namespace platform
