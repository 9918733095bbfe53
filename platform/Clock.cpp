/*
 * Writes a time of day in the long format of the system's locale, with the time zone taken out.
 * The format string is cut into pieces, the zone pieces are removed together with their brackets
 * and one neighbouring blank, and the rest is joined again. Quoted text is a piece of its own, so
 * a letter t inside it is never mistaken for a zone field.
 */
#include "platform/Clock.h"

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
                // Steps past the closing quote. Without one, j is already at the end and the
                // minimum keeps it there, so the literal takes the rest of the format.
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
                // One character per piece, so that encloses() can compare a bracket by itself.
                out.append({ Piece::Other, QString(c) });
                ++i;
            }
        }
        return out;
    }

    // True when both pieces are brackets of the same pair, matched by their position in the two
    // strings. The caller may pass -1 or the list's size, for a zone at either end.
    bool encloses(const QList<Piece>& p, qsizetype open, qsizetype close)
    {
        if (open < 0 || close >= p.size() || p[open].kind != Piece::Other || p[close].kind != Piece::Other)
            return false;
        static const QString opening = QStringLiteral("([（［");
        static const QString closing = QStringLiteral(")]）］");
        const qsizetype k = opening.indexOf(p[open].text);
        return k >= 0 && closing.at(k) == p[close].text.at(0);
    }

    class SystemClock final : public Clock {
    public:
        QTime currentTime() const override { return QTime::currentTime(); }
        QString formatTimeOfDay(QTime time) const override
        {
            const QLocale locale = QLocale::system();
            return locale.toString(time, longTimeFormatWithoutZone(locale));
        }
    };

} // namespace

QString longTimeFormatWithoutZone(const QLocale& locale)
{
    return timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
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
        // Only one blank goes, the one before if there is one, so that the neighbours on both
        // sides stay apart. In "HH:mm:ss (t)" pieces 8 to 11 go, leaving "HH:mm:ss".
        if (first > 0 && p[first - 1].kind == Piece::Blank)
            --first;
        else if (last + 1 < p.size() && p[last + 1].kind == Piece::Blank)
            ++last;
        p.remove(first, last - first + 1);
        // The piece after the removed ones now lies at first and has yet to be looked at.
        i = first;
    }
    QString format;
    for (const Piece& piece : p)
        format += piece.text;
    return format.trimmed();
}

Clock& systemClock()
{
    static SystemClock c;
    return c;
}

} // namespace platform
