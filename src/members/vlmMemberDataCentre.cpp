// The member store's centre data files: extended members, families, duties,
// clubs, club users and the centre options, with the links between them.
#include "members/vlmMemberData.h"
#include "members/MembersWebLink.h"

#include "core/DropElsewhere.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

// Moves the centre's lists between memory and disk, and restores by GUID or id the object links
// that the files hold only as text. A load reads lines, decodes them, turns them into records
// through the FromText methods and then links them; a save turns records into text and hands the
// lines to saveCentreFile. Extended members, families and duties live in two parallel lists whose
// entries share one file line, first list first. LoadExtendedMemberList has to run before
// LoadFamilyList, which goes ahead only while LoadedCentreName matches the current centre. A load
// that rejects a file sets its m_keepCentreFile flag, and while that is set an empty list cannot
// overwrite the file.
Q_DECLARE_LOGGING_CATEGORY(lcMembers)

namespace {

// Unknown trailing fields of each record of the oldest file versions.
constexpr int kIgnoredOldFields = 9;

// Both words are part of the file format. Members, families and duties compare their flags with
// the false word when reading, club users with the true word, so changing either one would alter
// how existing files read back.
const QByteArray kTrueText("true");
const QByteArray kFalseText("false");

// Shortens the caller's text on each call, which suits records of a few fields; longer ones go
// through FieldCursor. Loops that run until the text is empty depend on this shortening.
QByteArray cut(QByteArray &text)
{
    QByteArray field;
    clFile::NextCsvField(text, field);
    return field;
}

// Without a registration form the name is empty, and an empty LoadedCentreName then counts as a
// match in the load methods.
QString currentCentreName()
{
    return TRegForm ? TRegForm->CentreName : QString();
}

// The load methods ask this before opening, so that a missing or empty file passes silently, while
// one with content that cannot be used is reported and kept.
bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

// A free-text value as it travels inside a record: escaped, without NULs.
QByteArray plainField(const QString &value)
{
    QString clean = TvlmMemberDataForm::EscapeFieldText(value);
    clean.remove(QChar(0));
    return ToAnsi(clean);
}

// The flag goes out as a key and value pair like any text field, for example "uploaded,true,".
void appendFlag(QByteArray &record, const char *key, bool value)
{
    record.append(key);
    record.append(',');
    record.append(value ? kTrueText : kFalseText);
    record.append(',');
}

// Written twice because the readers cut fields in pairs: the first copy is read as the key, the
// second as its value. With a single copy, the first key of the next record on the line would be
// swallowed as the marker's value.
void appendMarker(QByteArray &record, const char *marker)
{
    record.append(marker);
    record.append(',');
    record.append(marker);
    record.append(',');
}

// Cuts fields off the front of a record text as clFile::NextCsvField does,
// but moves along the text and drops what it consumed only once at the end,
// so that a long line is not copied again for every field.
class FieldCursor
{
  public:
    // Holds a reference to the caller's text, which must outlive the cursor and must not be
    // changed elsewhere while the cursor is in use, since m_pos counts from its original start.
    explicit FieldCursor(QByteArray &text) : m_text(text) {}
    // This is what hands the rest of a line on to the next record. With "a,b,c" and two calls of
    // next, m_pos is 4 and the caller is left with "c".
    ~FieldCursor() { m_text.remove(0, m_pos); }
    // A copy would remove the consumed part from the same text a second time, so copying is ruled
    // out.
    FieldCursor(const FieldCursor &) = delete;
    FieldCursor &operator=(const FieldCursor &) = delete;

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this returns empty fields rather than failing, so a short line leaves the
    // remaining fields of a record empty.
    QByteArray next()
    {
        // Splits at every comma with no regard for quotes, so a value must not hold a bare comma
        // by the time it is written to a file.
        const qsizetype comma = m_text.indexOf(',', m_pos);
        QByteArray field;
        if (comma >= 0) {
            field = m_text.mid(m_pos, comma - m_pos);
            m_pos = comma + 1;
        } else {
            field = m_text.mid(m_pos);
            // The last field needs no comma after it; moving to the full size makes atEnd true and
            // lets the destructor empty the text.
            m_pos = m_text.size();
        }
        // A line end can only cling to the last field of a line. Without this "false\r\n" would
        // differ from "false" and the flag would read as true.
        if (field.size() >= 2 && field.endsWith("\r\n"))
            field.chop(2);
        return field;
    }

  private:
    QByteArray &m_text;
    // Stays between 0 and the text's size, and stands at the first character not yet consumed.
    qsizetype m_pos = 0;
};

// Reads the next record line, of any length (the line reader joins its
// pieces); false at the end. The trailer byte can form a one-byte line of its
// own, which is no record.
bool nextRecordLine(clFile &file, QByteArray &line)
{
    // The caller's line is overwritten on each call, so its content has to be decoded or copied
    // before the next one.
    while (TvlmMemberDataForm::ReadDataLine(file, line)) {
        if (line == "\n")
            continue;
        return true;
    }
    return false;
}

// Field tables: the key of each text field, in the order of the files.
template <typename Record> struct TextField
{
    const char *key;
    // A pointer to member, so one table serves both directions: r.*field is read when a record is
    // written and assigned when it is read.
    QString Record::*field;
};

using ExtendedField = TextField<s_member_data_extended>;
// The order matters for version 2 files, which hold these fields by position without keys. A field
// added here must also be named in the missing list of ExtendedMemberFromText, or every later
// field of an old record shifts by one. Version 3 finds fields by key, so there a renamed key
// loses the stored value.
const ExtendedField kExtendedFields[] = {
    {"memberGuid", &s_member_data_extended::memberGuid},
    {"familyLocalGuid", &s_member_data_extended::familyLocalGuid},
    {"familyGuid", &s_member_data_extended::familyGuid},
    {"centreGuid", &s_member_data_extended::centreGuid},
    {"centreMemberLocalId", &s_member_data_extended::centreMemberLocalId},
    {"centreMemberId", &s_member_data_extended::centreMemberId},
    {"firstname", &s_member_data_extended::firstname},
    {"surname", &s_member_data_extended::surname},
    {"dateOfBirth", &s_member_data_extended::dateOfBirth},
    {"ageGroup", &s_member_data_extended::ageGroup},
    {"gender", &s_member_data_extended::gender},
    {"memberID", &s_member_data_extended::memberID},
    {"useStatus", &s_member_data_extended::useStatus},
    {"registrationType", &s_member_data_extended::registrationType},
    {"createdDateTime", &s_member_data_extended::createdDateTime},
    {"medicalcondition", &s_member_data_extended::medicalcondition},
    {"ambulanceCover", &s_member_data_extended::ambulanceCover},
    {"medicalTreatment", &s_member_data_extended::medicalTreatment},
    {"proofOfAge", &s_member_data_extended::proofOfAge},
    {"schoolGuid", &s_member_data_extended::schoolGuid},
    {"club", &s_member_data_extended::club},
    {"rfid", &s_member_data_extended::rfid},
    {"ageNote", &s_member_data_extended::ageNote},
    {"school", &s_member_data_extended::school},
    {"paymentStatus", &s_member_data_extended::paymentStatus},
    {"batchStatus", &s_member_data_extended::batchStatus},
    {"paymentMethod", &s_member_data_extended::paymentMethod},
    {"paymentNote", &s_member_data_extended::paymentNote},
    {"paymentGuid", &s_member_data_extended::paymentGuid},
    {"registrationid", &s_member_data_extended::registrationid},
    {"active", &s_member_data_extended::active},
    {"status", &s_member_data_extended::status},
};

using FamilyField = TextField<s_family_data>;
// As with the members, version 2 files follow this order, less the fields FamilyFromText names as
// missing. The GUIDs, strDuty and registrationid are what the link methods work with.
const FamilyField kFamilyFields[] = {
    {"familyLocalGuid", &s_family_data::familyLocalGuid},
    {"familyGuid", &s_family_data::familyGuid},
    {"email", &s_family_data::email},
    {"secondaryemail", &s_family_data::secondaryemail},
    {"centreGuid", &s_family_data::centreGuid},
    {"familySurname", &s_family_data::familySurname},
    {"username", &s_family_data::username},
    {"centreFamilyId", &s_family_data::centreFamilyId},
    {"parentGuardianName1", &s_family_data::parentGuardianName1},
    {"parentGuardianName2", &s_family_data::parentGuardianName2},
    {"familySurname2", &s_family_data::familySurname2},
    {"showCentreAverage", &s_family_data::showCentreAverage},
    {"showCentreRecord", &s_family_data::showCentreRecord},
    {"useStatus", &s_family_data::useStatus},
    {"accessPassword", &s_family_data::accessPassword},
    {"canAccess", &s_family_data::canAccess},
    {"strDuty", &s_family_data::strDuty},
    {"parent1ContactNo", &s_family_data::parent1ContactNo},
    {"parent2ContactNo", &s_family_data::parent2ContactNo},
    {"parent1Occupation", &s_family_data::parent1Occupation},
    {"parent2Occupation", &s_family_data::parent2Occupation},
    {"address1", &s_family_data::address1},
    {"address2", &s_family_data::address2},
    {"city", &s_family_data::city},
    {"state", &s_family_data::state},
    {"postCode", &s_family_data::postCode},
    {"country", &s_family_data::country},
    {"registrationid", &s_family_data::registrationid},
    {"paymentType", &s_family_data::paymentType},
    {"paymentStatus", &s_family_data::paymentStatus},
    {"paymentAmount", &s_family_data::paymentAmount},
    {"termsAccepted", &s_family_data::termsAccepted},
};

using DutyField = TextField<s_duty_data>;
// Version 2 duty records hold all nine of these fields in this order, so DutyFromText passes an
// empty missing list; a new field would have to be named there.
const DutyField kDutyFields[] = {
    {"objectId", &s_duty_data::objectId},
    {"objectLocalId", &s_duty_data::objectLocalId},
    {"name", &s_duty_data::name},
    {"dutyDesc", &s_duty_data::dutyDesc},
    {"date", &s_duty_data::date},
    {"membercap", &s_duty_data::membercap},
    {"assigned", &s_duty_data::assigned},
    {"centreGuid", &s_duty_data::centreGuid},
    {"timetableType", &s_duty_data::timetableType},
};

using OptionField = TextField<s_centre_options>;
// Options are read by key only, so the order here is free. Keys must stay unique, since a later
// duplicate would replace the earlier one in the index.
const OptionField kOptionFields[] = {
    {"id", &s_centre_options::id},
    {"autoNumber", &s_centre_options::autoNumber},
    {"excludePb", &s_centre_options::excludePb},
    {"mobilePin", &s_centre_options::mobilePin},
    {"centreAdminEmail", &s_centre_options::centreAdminEmail},
    {"fiveCentSMSPassword", &s_centre_options::fiveCentSMSPassword},
    {"familyAthleteCap", &s_centre_options::familyAthleteCap},
    {"payPalFee", &s_centre_options::payPalFee},
    {"hVFee", &s_centre_options::hVFee},
    {"phoneNumber", &s_centre_options::phoneNumber},
    {"physicalAddress", &s_centre_options::physicalAddress},
    {"postalAddress", &s_centre_options::postalAddress},
    {"contactPerson", &s_centre_options::contactPerson},
    {"ageGroupUpdateDate", &s_centre_options::ageGroupUpdateDate},
    {"historyTableMoveDate", &s_centre_options::historyTableMoveDate},
    {"paypalPayments", &s_centre_options::paypalPayments},
    {"paypalEmail", &s_centre_options::paypalEmail},
    {"startingMemberNumber", &s_centre_options::startingMemberNumber},
    {"currentSequence", &s_centre_options::currentSequence},
    {"imgNumberType", &s_centre_options::imgNumberType},
    {"imgClubUpdate", &s_centre_options::imgClubUpdate},
    {"showPositions", &s_centre_options::showPositions},
    {"equalPB", &s_centre_options::equalPB},
    {"allowMemberImport", &s_centre_options::allowMemberImport},
    {"AllowCalendarAPI", &s_centre_options::AllowCalendarAPI},
};

// Builds the lookup from key to field once for each record type and table length, at first use,
// and returns that same index afterwards. Two tables of the same record type and length would
// therefore share the index of whichever came first.
template <typename Record, size_t N>
const QHash<QByteArray, QString Record::*> &keyIndex(const TextField<Record> (&fields)[N])
{
    static const QHash<QByteArray, QString Record::*> index = [&fields] {
        QHash<QByteArray, QString Record::*> h;
        for (const auto &f : fields)
            h.insert(QByteArray(f.key), f.field);
        return h;
    }();
    return index;
}

// Writes every field, empty ones too, as "key,value,". The trailing comma lets the marker or the
// next record follow directly. Keys go out unescaped and so must not contain a comma.
template <typename Record, size_t N>
void appendFields(QByteArray &record, const Record &r, const TextField<Record> (&fields)[N])
{
    for (const auto &f : fields) {
        record.append(f.key);
        record.append(',');
        record.append(plainField(r.*(f.field)));
        record.append(',');
    }
}

// Cuts key and value pairs off `text` into `r` until the end marker or the
// end of the text. `flag` handles the record's boolean keys.
template <typename Record, size_t N, typename FlagFn>
void readKeyed(FieldCursor &c, Record &r, const TextField<Record> (&fields)[N], const char *marker, FlagFn flag)
{
    // Keys may come in any order. A key that is absent from the file leaves the field at its
    // default, and if a key is repeated the last value stands.
    const auto &index = keyIndex(fields);
    while (!c.atEnd()) {
        const QByteArray key = c.next();
        // The value is cut before the key is judged, so that an unknown key is skipped together
        // with its value and the pairs stay in step.
        const QByteArray value = c.next();
        // Checked after both copies of the marker are consumed, so the cursor already stands at
        // the first key of the next record on the line.
        if (key == marker)
            break;
        // The flag function gets the first look and returns true when it has used the pair;
        // everything else goes to the text fields.
        if (flag(key, value))
            continue;
        const auto it = index.constFind(key);
        if (it != index.constEnd())
            r.*(it.value()) = TvlmMemberDataForm::FieldText(value);
    }
}

// Oldest versions: the fields stand by position, taken as stored.
template <typename Record, size_t N>
void readPositional(FieldCursor &c, Record &r, const TextField<Record> (&fields)[N],
                    std::initializer_list<const char *> missing)
{
    for (const auto &f : fields) {
        bool absent = false;
        // The names in the missing list must match the table keys exactly, as a misspelt one would
        // consume a field that the old record does not have and shift the rest.
        for (const char *m : missing)
            absent = absent || qstrcmp(m, f.key) == 0;
        // An absent field consumes nothing and keeps its default. The others are converted with
        // FromAnsi alone, unlike the keyed records, whose values go through FieldText.
        if (!absent)
            r.*(f.field) = FromAnsi(c.next());
    }
    // These fields must be consumed even though their content is dropped, because the second
    // record of the line begins right after them.
    for (int i = 0; i < kIgnoredOldFields; ++i)
        c.next();
}

// Makes one line out of the entries at the same index in both lists. The first list decides the
// number of lines; where the second is shorter or holds a null, an empty record takes the place.
// With three first and one second entry, lines two and three carry an empty second half.
template <typename Ptr>
QList<QByteArray> pairLines(const QList<Ptr> &first, const QList<Ptr> &second,
                            QByteArray (*toText)(const typename Ptr::element_type &))
{
    using Record = typename Ptr::element_type;
    // Null entries are written as an empty record instead of being skipped, so that the indexes of
    // both lists still agree after a reload.
    static const Record empty;
    QList<QByteArray> lines;
    lines.reserve(first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        const Record &a = first.at(i) ? *first.at(i) : empty;
        const Record &b = i < second.size() && second.at(i) ? *second.at(i) : empty;
        lines.append(toText(a) + toText(b));
    }
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// Member texts

void TvlmMemberDataForm::NormaliseYesNo(QString &value)
{
    // Spellings outside these lists, such as "yEs" or an empty text, are left as they are.
    static const QStringList yes = {"YES", "yes", "Yes", "Y", "y"};
    static const QStringList no = {"NO", "no", "No", "N", "n"};
    if (yes.contains(value))
        value = QStringLiteral("YES");
    else if (no.contains(value))
        value = QStringLiteral("NO");
}

// Brings the spellings found in files to one form per field, so that other code can compare with a
// single word: "boys" and "Male" both become "M". A word that no rule lists stays unchanged.
void TvlmMemberDataForm::NormaliseExtendedMember(s_member_data_extended &m)
{
    // QStringList::contains compares exactly, case included.
    struct Rule
    {
        QString s_member_data_extended::*field;
        QStringList words;
        QString to;
    };
    // Built once and shared by all calls. A new rule must keep its result among its own words and
    // apart from the words of other rules for the same field, or the outcome would depend on the
    // order of the rules.
    static const Rule rules[] = {
        {&s_member_data_extended::gender, {"M", "Male", "male", "m", "b", "B", "boys", "Boys", "boy", "Boy"}, "M"},
        {&s_member_data_extended::gender,
         {"F", "Female", "female", "f", "g", "G", "girls", "Girls", "girl", "Girl"},
         "F"},
        {&s_member_data_extended::active, {"active", "Active", "ACTIVE"}, "active"},
        {&s_member_data_extended::active, {"inactive", "Inactive", "INACTIVE"}, "inactive"},
        {&s_member_data_extended::paymentStatus, {"Paid", "paid", "PAID"}, "paid"},
        {&s_member_data_extended::paymentStatus, {"Pending", "pending", "PENDING"}, "pending"},
        {&s_member_data_extended::registrationType, {"new", "New", "NEW"}, "new"},
        {&s_member_data_extended::registrationType, {"returning", "Returning", "RETURNING"}, "returning"},
    };
    // Each result is a word of its own rule, so a field cannot change twice.
    for (const Rule &rule : rules) {
        QString &value = m.*(rule.field);
        if (rule.words.contains(value))
            value = rule.to;
    }
    NormaliseYesNo(m.useStatus);
    NormaliseYesNo(m.ambulanceCover);
    NormaliseYesNo(m.medicalTreatment);
    NormaliseYesNo(m.proofOfAge);
}

QString TvlmMemberDataForm::GetMemberFileHeader()
{
    // Column 0 is left out of the header. Each remaining name is followed by a comma, the last one
    // too, so columns X, A and B give "A,B," and the line end.
    const auto &columns = MemberFileColumns();
    QString header;
    for (size_t i = 1; i < columns.size(); ++i)
        header += columns[i] + QLatin1Char(',');
    return header + QStringLiteral("\r\n");
}

// ---------------------------------------------------------------------------
// Record texts

QByteArray TvlmMemberDataForm::ExtendedMemberToText(const s_member_data_extended &m)
{
    QByteArray r;
    // An estimate that saves reallocations; longer records simply grow beyond it.
    r.reserve(640);
    appendFlag(r, "uploaded", m.uploaded);
    appendFlag(r, "printed", m.printed);
    appendFields(r, m, kExtendedFields);
    appendMarker(r, "endOfMember");
    return r;
}

// Takes one member off the front of the text and leaves the remainder in it, so a second call on
// the same text yields the second list's member. The text is shortened only when the cursor is
// destroyed on return.
s_member_data_extended_ptr TvlmMemberDataForm::ExtendedMemberFromText(QByteArray &text, int version)
{
    FieldCursor c(text);
    auto m = std::make_shared<s_member_data_extended>();
    if (version == 2) {
        // Version 2 has no keys: the flag stands first, then 30 of the 32 table fields, then the
        // nine ignored ones, so the second member starts at field 41. The printed flag is not part
        // of this layout and keeps its default.
        m->uploaded = c.next() != kFalseText;
        readPositional(c, *m, kExtendedFields, {"paymentGuid", "status"});
        return m;
    }
    readKeyed(c, *m, kExtendedFields, "endOfMember", [&m](const QByteArray &key, const QByteArray &value) {
        // Any value but "false" counts as true for these two flags, an empty one included.
        if (key == "uploaded")
            m->uploaded = value != kFalseText;
        else if (key == "printed")
            m->printed = value != kFalseText;
        else
            return false;
        return true;
    });
    return m;
}

// Has to stay in step with FamilyFromText: same flag key, same table and same end marker. The
// links to other objects are not written, only the GUID and duty texts they are rebuilt from.
QByteArray TvlmMemberDataForm::FamilyToText(const s_family_data &f)
{
    QByteArray r;
    r.reserve(640);
    appendFlag(r, "uploaded", f.uploaded);
    appendFields(r, f, kFamilyFields);
    appendMarker(r, "endOfFamily");
    return r;
}

// Works like ExtendedMemberFromText, consuming one family per call. A version 2 family takes 38
// fields: the flag, 28 of the 32 table fields and the nine ignored ones.
s_family_data_ptr TvlmMemberDataForm::FamilyFromText(QByteArray &text, int version)
{
    FieldCursor c(text);
    auto f = std::make_shared<s_family_data>();
    if (version == 2) {
        f->uploaded = c.next() != kFalseText;
        readPositional(c, *f, kFamilyFields, {"secondaryemail", "username", "parent1Occupation", "parent2Occupation"});
        return f;
    }
    readKeyed(c, *f, kFamilyFields, "endOfFamily", [&f](const QByteArray &key, const QByteArray &value) {
        if (key != "uploaded")
            return false;
        f->uploaded = value != kFalseText;
        return true;
    });
    return f;
}

// The closing marker is needed here as well, since the duties of both lists share a line.
QByteArray TvlmMemberDataForm::DutyToText(const s_duty_data &d)
{
    QByteArray r;
    r.reserve(256);
    appendFlag(r, "uploaded", d.uploaded);
    appendFields(r, d, kDutyFields);
    appendMarker(r, "endOfDuty");
    return r;
}

// Consumes one duty per call. In version 2 that is 19 fields: the flag, the nine of the table and
// the nine ignored ones.
s_duty_data_ptr TvlmMemberDataForm::DutyFromText(QByteArray &text, int version)
{
    FieldCursor c(text);
    auto d = std::make_shared<s_duty_data>();
    if (version == 2) {
        d->uploaded = c.next() != kFalseText;
        readPositional(c, *d, kDutyFields, {});
        return d;
    }
    readKeyed(c, *d, kDutyFields, "endOfDuty", [&d](const QByteArray &key, const QByteArray &value) {
        if (key != "uploaded")
            return false;
        d->uploaded = value != kFalseText;
        return true;
    });
    return d;
}

// Written without a field table because flags and texts alternate. Each key used here needs its
// branch in ClubUserFromText, as a key unknown there is dropped on loading.
QByteArray TvlmMemberDataForm::ClubUserToText(const s_club_user_data &u)
{
    QByteArray r;
    r.reserve(256);
    auto text = [&r](const char *key, const QString &value) {
        r.append(key);
        r.append(',');
        r.append(plainField(value));
        r.append(',');
    };
    text("accessLevel", u.accessLevel);
    appendFlag(r, "canDownload", u.canDownload);
    appendFlag(r, "canEditFamily", u.canEditFamily);
    appendFlag(r, "canEditMember", u.canEditMember);
    text("club", u.club);
    text("email", u.email);
    text("firstName", u.firstName);
    text("surname", u.surname);
    appendFlag(r, "fullAccess", u.fullAccess);
    text("userGuid", u.userGuid);
    text("userId", u.userId);
    text("password", u.password);
    text("seasonCreateAPI", u.seasonCreateAPI);
    appendMarker(r, "endOfClubUser");
    return r;
}

// Reads pairs until the marker or the end of the text. Keys may come in any order, unknown ones
// are skipped, and fields without a key in the file keep their defaults.
s_club_user_data_ptr TvlmMemberDataForm::ClubUserFromText(QByteArray &text)
{
    FieldCursor c(text);
    auto u = std::make_shared<s_club_user_data>();
    while (!c.atEnd()) {
        const QByteArray key = c.next();
        const QByteArray value = c.next();
        if (key == "endOfClubUser")
            break;
        // Only the exact word counts as true.
        const bool on = value == kTrueText;
        if (key == "accessLevel")
            u->accessLevel = FieldText(value);
        else if (key == "canDownload")
            u->canDownload = on;
        else if (key == "canEditFamily")
            u->canEditFamily = on;
        else if (key == "canEditMember")
            u->canEditMember = on;
        else if (key == "club")
            u->club = FieldText(value);
        else if (key == "email")
            u->email = FieldText(value);
        else if (key == "firstName")
            u->firstName = FieldText(value);
        else if (key == "surname")
            u->surname = FieldText(value);
        else if (key == "fullAccess")
            u->fullAccess = on;
        else if (key == "userGuid")
            u->userGuid = FieldText(value);
        else if (key == "userId")
            u->userId = FieldText(value);
        else if (key == "password")
            u->password = FieldText(value);
        else if (key == "seasonCreateAPI")
            u->seasonCreateAPI = FieldText(value);
    }
    return u;
}

// ---------------------------------------------------------------------------
// Links

void TvlmMemberDataForm::LinkMembersToFamilies(const QList<s_member_data_extended_ptr> &members,
                                               const QList<s_family_data_ptr> &families)
{
    // Old links are dropped before the early return below, so members without a matching family
    // end up with none instead of keeping one from an earlier list. Their GUID texts stay.
    for (const auto &m : members) {
        if (m)
            m->family.reset();
    }
    if (members.isEmpty() || families.isEmpty())
        return;
    // First family of each GUID, so that the whole list links in one pass.
    QHash<QString, qsizetype> byLocal;
    // Both maps hold positions in the list rather than pointers, so that a match by local GUID and
    // one by GUID can be compared by order.
    QHash<QString, qsizetype> byGuid;
    byLocal.reserve(families.size());
    byGuid.reserve(families.size());
    for (qsizetype i = 0; i < families.size(); ++i) {
        const s_family_data *f = families.at(i).get();
        if (!f)
            continue;
        if (!f->familyLocalGuid.isEmpty() && !byLocal.contains(f->familyLocalGuid))
            byLocal.insert(f->familyLocalGuid, i);
        if (!f->familyGuid.isEmpty() && !byGuid.contains(f->familyGuid))
            byGuid.insert(f->familyGuid, i);
    }
    for (const auto &m : members) {
        if (!m)
            continue;
        // An empty local GUID names no family: matching it would hand a member
        // the GUIDs and registration of an unrelated family.
        const qsizetype a = m->familyLocalGuid.isEmpty() ? -1 : byLocal.value(m->familyLocalGuid, -1);
        const qsizetype b = m->familyGuid.isEmpty() ? -1 : byGuid.value(m->familyGuid, -1);
        // If both GUIDs match, the family that comes first in the list wins. With a local match at
        // 5 and a GUID match at 2, the member goes to family 2; with -1 on one side the other is
        // used.
        const qsizetype at = a < 0 ? b : (b < 0 ? a : qMin(a, b));
        if (at < 0)
            continue;
        const s_family_data_ptr &f = families.at(at);
        m->family = f;
        // The family's values replace the member's own, so after a match by one GUID the other is
        // filled in or corrected too, and the texts agree with the link when the member is saved.
        m->familyLocalGuid = f->familyLocalGuid;
        m->familyGuid = f->familyGuid;
        m->registrationid = f->registrationid;
    }
}

void TvlmMemberDataForm::LinkMembersToFamilies()
{
    // Each member list is linked only to the family list of the same rank; the two sets never mix.
    LinkMembersToFamilies(ExtendedMemberList, FamilyList);
    LinkMembersToFamilies(ExtendedMemberList2, FamilyList2);
}

void TvlmMemberDataForm::LinkFamilies()
{
    LinkMembersToFamilies();
}

void TvlmMemberDataForm::LinkFamiliesToDuties()
{
    // Positions of the first duty with each id, as strDuty may hold either kind. Duties with an
    // empty id do get an entry, but it is never looked up because families with an empty strDuty
    // are skipped.
    QHash<QString, qsizetype> byId;
    QHash<QString, qsizetype> byLocalId;
    for (qsizetype i = 0; i < DutyList.size(); ++i) {
        const s_duty_data *d = DutyList.at(i).get();
        if (!d)
            continue;
        if (!byId.contains(d->objectId))
            byId.insert(d->objectId, i);
        if (!byLocalId.contains(d->objectLocalId))
            byLocalId.insert(d->objectLocalId, i);
    }
    for (const auto &f : std::as_const(FamilyList)) {
        if (!f)
            continue;
        // Reset before the lookup, so a family whose duty has been removed or whose strDuty names
        // none is left without a link.
        f->duty.reset();
        if (f->strDuty.isEmpty())
            continue;
        const qsizetype a = byId.value(f->strDuty, -1);
        const qsizetype b = byLocalId.value(f->strDuty, -1);
        // As with the families, the earliest duty matching by either id is taken, and -1 means no
        // match on that side.
        const qsizetype at = a < 0 ? b : (b < 0 ? a : qMin(a, b));
        if (at >= 0)
            f->duty = DutyList.at(at);
    }
    // The second family list takes no part in duties.
    for (const auto &f : std::as_const(FamilyList2)) {
        if (f)
            f->duty.reset();
    }
}

void TvlmMemberDataForm::unlinkFamilies()
{
    // Drops only the object links; the GUID texts stay in the members, so LinkMembersToFamilies
    // can restore the links once families are loaded again. Call it before the family lists are
    // emptied.
    for (const auto *list : {&ExtendedMemberList, &ExtendedMemberList2}) {
        for (const auto &m : *list) {
            if (m)
                m->family.reset();
        }
    }
}

void TvlmMemberDataForm::unlinkDuties()
{
    // The families keep strDuty, from which LinkFamiliesToDuties finds the duty again after a
    // reload.
    for (const auto *list : {&FamilyList, &FamilyList2}) {
        for (const auto &f : *list) {
            if (f)
                f->duty.reset();
        }
    }
}

// ---------------------------------------------------------------------------
// Files

QString TvlmMemberDataForm::CentreDataPath(const QString &fileName) const
{
    return UserDataFolder() + fileName;
}

// Marks a file whose content did not reach memory, so that a later save of an empty list does not
// wipe it, and reports the reason. The flag is lifted by a complete load, a successful save or a
// clear with saving.
void TvlmMemberDataForm::keepCentreFile(CentreFile kind, const QString &path, const QString &reason)
{
    m_keepCentreFile[kind] = true;
    ReportUnloadedFile(path, reason);
}

bool TvlmMemberDataForm::saveCentreFile(CentreFile kind, const QString &path, const QByteArray &tag,
                                        const QList<QByteArray> &lines, bool ownerOnly, bool nothingToWrite)
{
    // The flag blocks only a save that has nothing to write. Once the list has entries the save
    // goes ahead and replaces the file that could not be loaded.
    if (m_keepCentreFile[kind] && nothingToWrite) {
        qCWarning(lcMembers).noquote() << "kept unchanged since it could not be loaded:"
                                       << QDir::toNativeSeparators(path);
        return false;
    }
    if (ownerOnly) {
        // The new file takes the permissions of the one it replaces, so the
        // content is never readable by others, not even for a moment.
        if (!QFile::exists(path)) {
            QFile created(path);
            if (created.open(QIODevice::WriteOnly))
                created.close();
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Must come after the permissions are set, since the new file inherits them from the one it
    // replaces. If the write fails, the flag stays as it was.
    const bool ok = SaveDataFile(path, tag, lines, true);
    if (ok)
        m_keepCentreFile[kind] = false;
    return ok;
}

void TvlmMemberDataForm::LoadExtendedMemberList()
{
    const QString path = CentreDataPath(QStringLiteral("member_extended_list.dat"));
    // Taken before the file is opened, because the error paths below need to know whether there
    // was any content to keep.
    const bool existing = hasContent(path);
    clFile file;
    if (!file.OpenRead(path)) {
        if (existing)
            keepCentreFile(ExtendedFile, path, QStringLiteral("could not be opened"));
        // The lists in memory are untouched on this path, so they are linked again to whatever
        // families are loaded.
        LinkMembersToFamilies();
        return;
    }
    // From here on a rejected file leaves both lists empty, and it is the keep flag that stops the
    // next save from writing that emptiness over the file.
    ExtendedMemberList.clear();
    ExtendedMemberList2.clear();
    QByteArray line;
    file.ReadLineString(line);
    const int version = TagLineVersion(line);
    if (version != 2 && version != 3) {
        file.Close();
        if (existing)
            keepCentreFile(ExtendedFile, path, QStringLiteral("has another version"));
        LinkMembersToFamilies();
        return;
    }
    // Only version 3 is checked against a checksum. No test of the existing flag is needed on
    // failure, since a tag line with a version has already been read.
    if (version == 3 && !file.VerifyChecksum()) {
        file.Close();
        keepCentreFile(ExtendedFile, path, QStringLiteral("failed its checksum"));
        return;
    }
    QByteArray centreLine;
    if (!ReadDataLine(file, centreLine))
        centreLine.clear();
    if (version == 3) {
        // The name line of version 3 is encoded and escaped like the records, matching what
        // SaveExtendedMemberList puts first.
        QByteArray text = DecodeDataLine(centreLine);
        LoadedCentreName = FieldText(cut(text));
    } else {
        // In version 2 the name line is plain text. Its line end goes first, since a line feed
        // left on the name would make the comparison with the current centre fail.
        while (centreLine.endsWith('\n') || centreLine.endsWith('\r'))
            centreLine.chop(1);
        LoadedCentreName = FromAnsi(cut(centreLine));
    }
    if (LoadedCentreName != currentCentreName()) {
        // Clearing the name also makes LoadFamilyList return early whenever the current centre has
        // a name, so families of another centre are not loaded either.
        LoadedCentreName.clear();
        file.Close();
        keepCentreFile(ExtendedFile, path, QStringLiteral("belongs to another centre"));
        return;
    }
    while (nextRecordLine(file, line)) {
        QByteArray text = DecodeDataLine(line);
        // The first member must be read before the second: both calls work on the same text, and
        // the first removes its own part. Both lists grow by one per line, which keeps their
        // indexes paired.
        auto first = ExtendedMemberFromText(text, version);
        NormaliseExtendedMember(*first);
        ExtendedMemberList.append(first);
        auto second = ExtendedMemberFromText(text, version);
        NormaliseExtendedMember(*second);
        ExtendedMemberList2.append(second);
    }
    file.Close();
    m_keepCentreFile[ExtendedFile] = false;
    LinkMembersToFamilies();
}

bool TvlmMemberDataForm::SaveExtendedMemberList()
{
    // Linking first copies the family's GUIDs and registration into the members, so the texts
    // about to be written agree with the families in memory.
    LinkMembersToFamilies();
    LinkFamiliesToDuties();
    QList<QByteArray> lines = pairLines(ExtendedMemberList, ExtendedMemberList2, &ExtendedMemberToText);
    // The centre name must be the first line after the tag, where the load looks for it. Because
    // of it the lines are never empty, so the member list itself decides whether there is nothing
    // to write.
    lines.prepend(plainField(currentCentreName()));
    return saveCentreFile(ExtendedFile, CentreDataPath(QStringLiteral("member_extended_list.dat")),
                          QByteArrayLiteral("e3"), lines, false, ExtendedMemberList.isEmpty());
}

void TvlmMemberDataForm::LoadFamilyList()
{
    // LoadedCentreName is set by LoadExtendedMemberList, which therefore has to come first. On a
    // mismatch the families in memory, their links and the keep flag all stay as they are.
    if (LoadedCentreName != currentCentreName())
        return;
    const QString path = CentreDataPath(QStringLiteral("family_list.dat"));
    const bool existing = hasContent(path);
    clFile file;
    if (file.OpenRead(path)) {
        // Comes before the lists are emptied, so that no member still refers to a family of the
        // old list.
        unlinkFamilies();
        FamilyList.clear();
        FamilyList2.clear();
        QByteArray line;
        file.ReadLineString(line);
        const int version = TagLineVersion(line);
        if (version == 2 || version == 3) {
            if (version == 3 && !file.VerifyChecksum()) {
                file.Close();
                keepCentreFile(FamilyFile, path, QStringLiteral("failed its checksum"));
                return;
            }
            while (nextRecordLine(file, line)) {
                QByteArray text = DecodeDataLine(line);
                // One line holds the family of each list in turn; the second call continues where
                // the first stopped in the text.
                FamilyList.append(FamilyFromText(text, version));
                FamilyList2.append(FamilyFromText(text, version));
            }
            m_keepCentreFile[FamilyFile] = false;
        } else if (existing) {
            keepCentreFile(FamilyFile, path, QStringLiteral("has another version"));
        }
        file.Close();
    } else if (existing) {
        keepCentreFile(FamilyFile, path, QStringLiteral("could not be opened"));
    }
    // Reached after a successful load as well as after a missing file or another version. Members
    // are linked to the new families, then families to the duties already in memory; LoadDutyList
    // repeats the second step, so duties may be loaded before or after.
    LinkMembersToFamilies();
    LinkFamiliesToDuties();
}

bool TvlmMemberDataForm::SaveFamilyList()
{
    // Linking does not change the texts of the families themselves; it brings members and duties
    // in step with the list being saved.
    LinkMembersToFamilies();
    LinkFamiliesToDuties();
    // Families carry their access passwords.
    return saveCentreFile(FamilyFile, CentreDataPath(QStringLiteral("family_list.dat")), QByteArrayLiteral("f3"),
                          pairLines(FamilyList, FamilyList2, &FamilyToText), true, FamilyList.isEmpty());
}

void TvlmMemberDataForm::LoadDutyList()
{
    const QString path = CentreDataPath(QStringLiteral("duty_list.dat"));
    const bool existing = hasContent(path);
    clFile file;
    if (file.OpenRead(path)) {
        QByteArray line;
        file.ReadLineString(line);
        const int version = TagLineVersion(line);
        if (version == 2 || version == 3) {
            if (version == 3 && !file.VerifyChecksum()) {
                file.Close();
                keepCentreFile(DutyFile, path, QStringLiteral("failed its checksum"));
                return;
            }
            // Done only after version and checksum are accepted, so a rejected duty file leaves
            // the duties in memory and their links intact. LoadFamilyList differs here: it empties
            // its lists before these checks.
            unlinkDuties();
            DutyList.clear();
            DutyList2.clear();
            while (nextRecordLine(file, line)) {
                QByteArray text = DecodeDataLine(line);
                DutyList.append(DutyFromText(text, version));
                DutyList2.append(DutyFromText(text, version));
            }
            m_keepCentreFile[DutyFile] = false;
        } else if (existing) {
            keepCentreFile(DutyFile, path, QStringLiteral("has another version"));
        }
        file.Close();
    } else if (existing) {
        keepCentreFile(DutyFile, path, QStringLiteral("could not be opened"));
    }
    // Also runs when nothing was loaded, which renews the links from families to the duties still
    // in memory.
    LinkFamiliesToDuties();
}

bool TvlmMemberDataForm::SaveDutyList()
{
    // No linking is needed first: a duty record holds no text that the link methods change.
    return saveCentreFile(DutyFile, CentreDataPath(QStringLiteral("duty_list.dat")), QByteArrayLiteral("d3"),
                          pairLines(DutyList, DutyList2, &DutyToText), false, DutyList.isEmpty());
}

void TvlmMemberDataForm::LoadClubList()
{
    const QString path = CentreDataPath(QStringLiteral("club_list.dat"));
    const bool existing = hasContent(path);
    clFile file;
    if (!file.OpenRead(path)) {
        if (existing)
            keepCentreFile(ClubFile, path, QStringLiteral("could not be opened"));
        return;
    }
    // Checked before the list is cleared, so a damaged file leaves the clubs in memory as they
    // were.
    if (!file.VerifyChecksum()) {
        file.Close();
        if (existing)
            keepCentreFile(ClubFile, path, QStringLiteral("failed its checksum"));
        return;
    }
    ClubList.clear();
    QByteArray line;
    file.ReadLineString(line);
    if (TagLineVersion(line) == 2) {
        // This line has to be read even when it is empty, because the club records start after it.
        QByteArray passwordLine;
        if (!ReadDataLine(file, passwordLine))
            passwordLine.clear();
        // Files of earlier versions carry the centre password; it is taken
        // only where none is set, and a save no longer writes it.
        const QString password = FromAnsi(DecodeDataLine(passwordLine));
        if (!password.isEmpty() && TRegForm && TRegForm->GetCentrePassword().isEmpty())
            TRegForm->SetCentrePassword(password);
        while (nextRecordLine(file, line)) {
            QByteArray text = DecodeDataLine(line);
            auto club = std::make_shared<s_club_data>();
            // Club records have neither keys nor an end marker: the four values stand by position,
            // and their order must be the one SaveClubList writes.
            club->schoolGuid = FieldText(cut(text));
            club->name = FieldText(cut(text));
            club->desc = FieldText(cut(text));
            club->password = FieldText(cut(text));
            ClubList.append(club);
        }
        m_keepCentreFile[ClubFile] = false;
    } else if (existing) {
        keepCentreFile(ClubFile, path, QStringLiteral("has another version"));
    }
    file.Close();
}

bool TvlmMemberDataForm::SaveClubList()
{
    // Line 2 once held the centre password; it stays, empty, so that the
    // line layout is what every reader expects.
    QList<QByteArray> lines{QByteArray()};
    lines.reserve(ClubList.size() + 1);
    // A null club is skipped here, unlike in pairLines, since clubs have no second list whose
    // positions must match.
    for (const auto &club : std::as_const(ClubList)) {
        if (!club)
            continue;
        QByteArray r;
        for (const QString *value : {&club->schoolGuid, &club->name, &club->desc, &club->password}) {
            r.append(plainField(*value));
            r.append(',');
        }
        lines.append(r);
    }
    // Whether there is nothing to write is judged by ClubList, as the lines always hold at least
    // the empty second line.
    return saveCentreFile(ClubFile, CentreDataPath(QStringLiteral("club_list.dat")), QByteArrayLiteral("c2"), lines,
                          true, ClubList.isEmpty());
}

void TvlmMemberDataForm::LoadClubUserList()
{
    const QString path = CentreDataPath(QStringLiteral("club_user_list.dat"));
    const bool existing = hasContent(path);
    clFile file;
    if (!file.OpenRead(path)) {
        if (existing)
            keepCentreFile(ClubUserFile, path, QStringLiteral("could not be opened"));
        return;
    }
    QByteArray line;
    // The tag line is read first to move past it, so that it is not taken for a user.
    file.ReadLineString(line);
    ClubUserList.clear();
    while (nextRecordLine(file, line)) {
        QByteArray text = DecodeDataLine(line);
        ClubUserList.append(ClubUserFromText(text));
    }
    file.Close();
    m_keepCentreFile[ClubUserFile] = false;
}

bool TvlmMemberDataForm::SaveClubUserList()
{
    // Null users are left out of the lines, while the test for nothing to write looks at the list
    // itself.
    QList<QByteArray> lines;
    lines.reserve(ClubUserList.size());
    for (const auto &user : std::as_const(ClubUserList)) {
        if (user)
            lines.append(ClubUserToText(*user));
    }
    return saveCentreFile(ClubUserFile, CentreDataPath(QStringLiteral("club_user_list.dat")), QByteArrayLiteral("cu1"),
                          lines, true, ClubUserList.isEmpty());
}

void TvlmMemberDataForm::LoadCentreOptions()
{
    // The options belong to the other side of MembersWebLink. Without the callback, or if it
    // returns null, there is nowhere to load them, so the file is left alone.
    s_centre_options *const kept = MembersWebLink.CentreOptions ? MembersWebLink.CentreOptions() : nullptr;
    if (!kept)
        return;
    const QString path = CentreDataPath(QStringLiteral("centre_options.dat"));
    const bool existing = hasContent(path);
    clFile file;
    if (!file.OpenRead(path)) {
        if (existing)
            keepCentreFile(OptionsFile, path, QStringLiteral("could not be opened"));
        return;
    }
    QByteArray line;
    file.ReadLineString(line);
    if (!file.VerifyChecksum()) {
        file.Close();
        if (existing)
            keepCentreFile(OptionsFile, path, QStringLiteral("failed its checksum"));
        return;
    }
    if (!ReadDataLine(file, line))
        line.clear();
    QByteArray text = DecodeDataLine(line);
    const auto &index = keyIndex(kOptionFields);
    // Values go straight into the shared options. A key missing from the file leaves the current
    // setting in place, and unknown keys are skipped.
    s_centre_options &options = *kept;
    // The file holds a single record without an end marker, so reading simply runs until the text
    // is used up.
    while (!text.isEmpty()) {
        const QByteArray key = cut(text);
        const QByteArray value = cut(text);
        const auto it = index.constFind(key);
        if (it != index.constEnd())
            options.*(it.value()) = FieldText(value);
    }
    file.Close();
    m_keepCentreFile[OptionsFile] = false;
}

bool TvlmMemberDataForm::SaveCentreOptions()
{
    const s_centre_options *const kept = MembersWebLink.CentreOptions ? MembersWebLink.CentreOptions() : nullptr;
    if (!kept)
        return false;
    const s_centre_options &options = *kept;
    QByteArray record;
    appendFields(record, options, kOptionFields);
    // The record always contains the keys, so its size says nothing. Only when every value is
    // empty does the save count as having nothing to write, which protects an options file that
    // could not be loaded.
    bool allEmpty = true;
    for (const auto &f : kOptionFields)
        allEmpty = allEmpty && (options.*(f.field)).isEmpty();
    // The options include a service password.
    return saveCentreFile(OptionsFile, CentreDataPath(QStringLiteral("centre_options.dat")), QByteArrayLiteral("co1"),
                          {record}, true, allEmpty);
}

// ---------------------------------------------------------------------------
// Clear and add

void TvlmMemberDataForm::ClearMembers(bool save)
{
    finishPendingMerge();
    // A big centre's members are freed away from the screens.
    const bool big = MemberList.size() >= BigDropEntries;
    // The exchange leaves MemberList empty at once, so the code that follows sees the cleared list
    // wherever and whenever the old members are freed.
    DropElsewhere(big, std::exchange(MemberList, {}));
    forgetTagIndex();
    // The lookups describe the list just emptied and must go with it, or a search could still hit
    // a member that is no longer there.
    m_index.rfid.clear();
    m_index.guid.clear();
    m_index.number.clear();
    m_index.name.clear();
    MemberCount = 0;
    if (MembersWebLink.PublishMemberCount)
        MembersWebLink.PublishMemberCount(MemberCount);
    if (save) {
        // Emptying the list is a real change: the files follow it.
        m_keepMemberListFile = false;
        SaveMemberList();
        // The member spreadsheet is the user's own file: only a saved clear
        // rewrites it, never an in-memory one (switching the member source
        // clears without saving while the spreadsheet is still in use).
        if (TRegForm && TRegForm->UseMemberDataFile)
            SaveMemberFile();
    }
    RememberMemberFileDate();
    // Emitted last, so that receivers find the list, the lookups and the count already cleared and
    // any save finished.
    emit MemberListCleared();
}

void TvlmMemberDataForm::ClearExtendedMembers(bool save)
{
    ExtendedMemberList.clear();
    ExtendedMemberList2.clear();
    if (save) {
        // An empty list is meant to reach the file here. Without lifting the flag, saveCentreFile
        // would refuse to write after a failed load. A clear without saving leaves the flag, and
        // so the file's protection, in place.
        m_keepCentreFile[ExtendedFile] = false;
        SaveExtendedMemberList();
    }
}

void TvlmMemberDataForm::ClearFamilies(bool save)
{
    // Members lose the link but keep the GUID texts, so a family list loaded later can be linked
    // to them again.
    unlinkFamilies();
    FamilyList.clear();
    FamilyList2.clear();
    if (save) {
        m_keepCentreFile[FamilyFile] = false;
        SaveFamilyList();
    }
}

void TvlmMemberDataForm::ClearDuties(bool save)
{
    // Has to precede the clearing, so that no family goes on referring to a duty that has left the
    // lists.
    unlinkDuties();
    DutyList.clear();
    DutyList2.clear();
    if (save) {
        m_keepCentreFile[DutyFile] = false;
        SaveDutyList();
    }
}

void TvlmMemberDataForm::ClearClubs(bool save)
{
    // Nothing in this code holds a link to a club object, so no unlinking step is needed before
    // the list is emptied.
    ClubList.clear();
    if (save) {
        m_keepCentreFile[ClubFile] = false;
        SaveClubList();
    }
}

void TvlmMemberDataForm::AddClub(const s_club_data_ptr &club)
{
    // A null club is ignored. The club is added in memory only, without a test for duplicates; it
    // reaches the disk with the next SaveClubList.
    if (club)
        ClubList.append(club);
}

void TvlmMemberDataForm::AddClubUser(const s_club_user_data_ptr &user)
{
    // Same rules as AddClub: null is ignored, duplicates are not looked for, and SaveClubUserList
    // has to be called to store the user.
    if (user)
        ClubUserList.append(user);
}
