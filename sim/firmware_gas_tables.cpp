// The gas tables of the instrument: the two selected gases (LS) and the hydrocarbon library (LI),
// and how one entry goes on the line.
#include "sim/firmware.h"
#include "sim/wire_fields.h"

#include <QJsonObject>

namespace km17sim {

using namespace wire;

// Formats each of the kLsEntries selected entries with its number field and joins them after the
// key into one OK reply.
Reply Firmware::readSelectedGases(const Command& c) {
    QByteArrayList out;
    for (int i = 0; i < kLsEntries; ++i)
        out.append(gasEntryFields(state_.entry(Key::LS, i), true));
    return ok(c.key, out.join(','));
}

Reply Firmware::writeSelectedGases(const Command& c) {
    // The two selected entries start at fields 0 and 15.
    if (c.fields.size() != 30) return nak(c.key);
    // Parsing into copies of the stored entries keeps any field not carried on the line. A failure
    // in either entry leaves both stored entries untouched.
    QJsonObject e0 = state_.entry(Key::LS, 0), e1 = state_.entry(Key::LS, 1);
    if (!parseGasEntry(c.fields, 0, true, e0) || !parseGasEntry(c.fields, 15, true, e1)) return nak(c.key);
    state_.setEntry(Key::LS, 0, e0);
    state_.setEntry(Key::LS, 1, e1);
    // The reply echoes the fields as received, not re-formatted from the state.
    return ok(c.key, c.fields.join(','));
}

Reply Firmware::gasLibraryEntry(const Command& c) {
    // Entry n comes with entry n + 15, so n runs from 0 to 15.
    const auto n = c.fields.isEmpty() ? std::nullopt : parseHex(c.fields[0], 2);
    if (!n || *n < 0 || *n > 15) return nak(c.key);
    if (c.access == 'W') {
        // A write carries the index, then two library entries without a number field, starting at
        // fields 1 and 15.
        if (c.fields.size() != 29) return nak(c.key);
        QJsonObject a = state_.entry(Key::LI, *n), b = state_.entry(Key::LI, *n + 15);
        if (!parseGasEntry(c.fields, 1, false, a) || !parseGasEntry(c.fields, 15, false, b))
            return nak(c.key);
        state_.setEntry(Key::LI, *n, a);
        state_.setEntry(Key::LI, *n + 15, b);
    } else if (c.fields.size() != 1) {
        return nak(c.key);
    }
    // Reads and writes both answer from the stored entries, so after a write the values come back
    // re-formatted with the newly derived Point.
    return ok(c.key, hex(*n, 2) + ',' + gasEntryFields(state_.entry(Key::LI, *n), false) + ',' +
                         gasEntryFields(state_.entry(Key::LI, *n + 15), false));
}

QByteArray Firmware::gasEntryFields(const QJsonObject& e, bool selected) const {
    // Point sets the decimals for full scale and digit. For example, point 2 and full scale 100
    // give "100.00".
    const int point = field(e, Field::Point).toInt();
    QByteArrayList out;
    if (selected) out.append(field(e, Field::No).toString().toLatin1());
    out.append(field(e, Field::Name).toString().toLatin1());
    out.append(QByteArray::number(field(e, Field::FullScale).toDouble(), 'f', point));
    out.append(QByteArray::number(field(e, Field::Digit).toDouble(), 'f', point));
    out.append(field(e, Field::Unit).toString().toLatin1());
    // Selected entries send all 32 bits as 8 hex digits; library entries send only the low 16 bits
    // as 4. For example, 0x1234ABCD goes out as "1234ABCD" or "ABCD".
    const auto elem = static_cast<quint32>(field(e, Field::elem_vol).toDouble());
    out.append(QByteArray::number(selected ? elem : (elem & 0xFFFF), 16)
                   .toUpper()
                   .rightJustified(selected ? 8 : 4, '0'));
    for (Field f : kCurveFields)
        out.append(hexFloat(field(e, f).toDouble()));
    return out.join(',');
}

bool Firmware::parseGasEntry(const Fields& f, int at, bool selected, QJsonObject& e) const {
    int i = at;
    // Parsing works on a copy, and e is assigned only after every field has parsed.
    QJsonObject out = e;
    if (selected) {
        if (f[i].isEmpty() || !printable(f[i])) return false;
        setField(out, Field::No, QString::fromLatin1(f[i++]));
    }
    // Fields are read in a fixed order with no bounds check; the callers check the field count
    // first.
    const QByteArray name = f[i++], full = f[i++], digit = f[i++], unit = f[i++], elem = f[i++];
    const auto fullScale = parseNumber(full), step = parseNumber(digit);
    const auto elemVol = parseHex32(elem, selected ? 8 : 4);
    if (name.isEmpty() || unit.isEmpty() || !printable(name) || !printable(unit) || !fullScale || !step ||
        !elemVol)
        return false;
    setField(out, Field::Name, QString::fromLatin1(name));
    setField(out, Field::FullScale, *fullScale);
    setField(out, Field::Digit, *step);
    // Point comes from the decimals written in the digit text, so "0.05" gives 2.
    setField(out, Field::Point, countDecimals(digit.trimmed()));
    setField(out, Field::Unit, QString::fromLatin1(unit));
    setField(out, Field::elem_vol, static_cast<double>(*elemVol));
    for (Field c : kCurveFields) {
        const auto v = parseHexFloat(f[i++]);
        if (!v) return false;
        setField(out, c, *v);
    }
    e = out;
    return true;
}

} // namespace km17sim
