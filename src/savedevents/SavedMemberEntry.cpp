/*
 * Decides whether a member may go into a saved race's time record, then rewrites that record from
 * the member store. ConfirmSavedMemberEntry words its questions from a match found earlier by
 * LookupSavedMember and changes no record, so a caller asks first and enters on true.
 * EnterSavedMember looks the typed text up again itself and takes nothing over from the questions.
 * The member store and the settings form are reached through global pointers that may be null:
 * then no member is found and the settings read as off.
 */
#include "savedevents/SavedMemberEntry.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"

namespace {

bool ask(const QString &text, DialogGateway::Icon icon, QWidget *parent)
{
    return DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, icon,
                                  parent) == QMessageBox::Yes;
}

// The pointer to member picks the flag, so the four settings share one null check on the form.
bool setting(bool TTRegForm::*field)
{
    return TRegForm && TRegForm->*field;
}

} // namespace

s_saved_member_found LookupSavedMember(const QString &typed)
{
    s_saved_member_found m;
    if (vlmMemberDataForm)
        m.found = vlmMemberDataForm->FindMember(typed, m.guid, m.rfid, m.number, m.name, m.age, m.gender, m.club,
                                                m.course, m.category, m.waveNo);
    return m;
}

bool ConfirmSavedMemberEntry(const QString &typed, const s_saved_member_found &member, const TriggerList &others,
                             const QString &ageBox, const QString &genderBox, QWidget *parent)
{
    const bool warnMultiple = setting(&TTRegForm::WarnMultiple), warnUnknown = setting(&TTRegForm::WarnUnknown),
               warnAgeGender = setting(&TTRegForm::WarnAgeGender), showAgeGender = setting(&TTRegForm::ShowAgeGender);
    if (!warnMultiple && !warnUnknown && !warnAgeGender && !showAgeGender)
        return true;
    bool match = false, mismatch = false;
    if (member.found) {
        bool asked = false;
        // One pass serves two purposes. `asked` limits the multiple-entry question to one, however
        // many records hold the number, and after a Yes the scan goes on, because the age and
        // gender check below needs the remaining records too.
        for (const TriggerRef &r : others) {
            if (warnMultiple && !asked && r->id == member.number) {
                asked = true;
                if (!ask(QStringLiteral("Multiple entries for user #") + member.number +
                             QStringLiteral("\n\nDo you want to enter this member into the race multiple times?"),
                         DialogGateway::Icon::Question, parent))
                    return false;
            }
            // A match needs age and gender equal in one record; a mismatch needs just one filled
            // field that differs. For a member 34/M among records 34/M and 12/F both flags end up
            // true, and the match keeps the question away; with 12/F alone it is asked.
            if (!r->age.isEmpty() && r->age == member.age && !r->gender.isEmpty() && r->gender == member.gender)
                match = true;
            if ((!r->age.isEmpty() && r->age != member.age) || (!r->gender.isEmpty() && r->gender != member.gender))
                mismatch = true;
        }
    } else if (!typed.isEmpty() && warnUnknown &&
               !ask(QStringLiteral("New member entry is not a known member\n\nDo you want to enter this member into "
                                   "the race?"),
                    DialogGateway::Icon::Warning, parent)) {
        return false;
    }
    // For an unknown member both flags are still false, so this question is left to members that
    // were found.
    if (warnAgeGender && mismatch && !match)
        return ask(QStringLiteral("New member entry does not match currently entered age/gender combinations\n\nDo "
                                  "you want to enter this member into the race?"),
                   DialogGateway::Icon::Information, parent);
    // An empty header box accepts any value. This is reached only when the question above was not
    // due, so at most one age/gender question comes up.
    if (showAgeGender && !member.age.isEmpty() && !member.gender.isEmpty() &&
        ((!ageBox.isEmpty() && ageBox != member.age) || (!genderBox.isEmpty() && genderBox != member.gender)))
        return ask(QStringLiteral("New member entry does not match currently selected age/gender combination\n\nDo "
                                  "you want to enter this member into the race?"),
                   DialogGateway::Icon::Question, parent);
    return true;
}

void EnterSavedMember(s_RFID_trigger_data &record, const QString &typed)
{
    // Saved because the course is cleared with the other fields; it goes back at the end whether
    // or not a member was found.
    const QString course = record.course;
    record.guid.clear();
    record.rfid.clear();
    record.id.clear();
    record.athlete.clear();
    record.age.clear();
    record.gender.clear();
    record.club.clear();
    record.agecheck.clear();
    record.spareText.clear();
    record.course.clear();
    record.category.clear();
    record.waveNo = 0;
    // The lookup reads `typed` after the clearing above, so the caller must not pass a reference
    // to one of the record's own cleared fields.
    const s_saved_member_found m = LookupSavedMember(typed);
    if (m.found) {
        record.guid = m.guid;
        record.rfid = m.rfid;
        record.id = m.number;
        record.athlete = m.name;
        record.age = m.age;
        record.gender = m.gender;
        record.club = m.club;
        record.category = m.category;
        // A negative wave number becomes 0; cast directly, -1 would turn into 4294967295.
        record.waveNo = quint32(std::max(m.waveNo, 0));
    } else {
        bool number = false;
        // The number is parsed just to test it and the text is stored as typed, so "007" stays
        // "007". "-5", or digits too many for 64 bits, become the name, and an empty text leaves
        // both ID and name empty.
        const qlonglong value = typed.toLongLong(&number);
        if (number && value >= 0)
            record.id = typed;
        else
            record.athlete = typed;
    }
    record.course = course;
}
