#pragma once

#include <QString>

#include <memory>

// The centre's options as the results service sends them, kept in
// centre_options.dat. The personal-best test reads excludePb and equalPB.
struct s_centre_options
{
    QString id;
    QString autoNumber;
    QString excludePb;
    QString mobilePin;
    QString centreAdminEmail;
    QString fiveCentSMSPassword;
    QString familyAthleteCap;
    QString payPalFee;
    QString hVFee;
    QString phoneNumber;
    QString physicalAddress;
    QString postalAddress;
    QString contactPerson;
    QString ageGroupUpdateDate;
    QString historyTableMoveDate;
    QString paypalPayments;
    QString paypalEmail;
    QString startingMemberNumber;
    QString currentSequence;
    QString imgNumberType;
    QString imgClubUpdate;
    QString showPositions;
    QString equalPB;
    QString allowMemberImport;
    QString AllowCalendarAPI;
};

// The centre's registration data as the results service delivers it. The
// member store keeps these records in its centre data files; links between
// them are derived after every load and never stored.

struct s_family_data;
struct s_duty_data;

// One registered member of the centre.
struct s_member_data_extended
{
    bool uploaded = false;
    bool printed = false;
    // The linked family, or none. A family that leaves its list can never
    // be reached through a stale link.
    std::weak_ptr<s_family_data> family;
    QString memberGuid;
    QString familyLocalGuid;
    QString familyGuid;
    QString centreGuid;
    QString centreMemberLocalId;
    QString centreMemberId;
    QString firstname;
    QString surname;
    QString dateOfBirth;
    QString ageGroup;
    QString gender;
    QString memberID;
    QString useStatus;
    QString registrationType;
    QString createdDateTime;
    QString medicalcondition;
    QString ambulanceCover;
    QString medicalTreatment;
    QString proofOfAge;
    QString ageNote;
    QString schoolGuid;
    QString club;
    QString school;
    QString rfid;
    QString paymentStatus;
    QString batchStatus;
    QString paymentMethod;
    QString paymentNote;
    QString paymentGuid;
    QString registrationid;
    QString active;
    QString status;
};

// One family.
struct s_family_data
{
    bool uploaded = false;
    QString registrationid;
    QString familyLocalGuid;
    QString familyGuid;
    QString email;
    QString secondaryemail;
    QString centreGuid;
    QString familySurname;
    QString username;
    QString centreFamilyId;
    QString parentGuardianName1;
    QString parentGuardianName2;
    QString familySurname2;
    QString showCentreAverage;
    QString showCentreRecord;
    QString useStatus;
    QString accessPassword;
    QString canAccess;
    // The objectId or objectLocalId of the family's duty.
    QString strDuty;
    // The linked duty (from the first duty list), or none.
    std::weak_ptr<s_duty_data> duty;
    QString parent1ContactNo;
    QString parent2ContactNo;
    QString parent1Occupation;
    QString parent2Occupation;
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString postCode;
    QString country;
    QString paymentType;
    QString paymentStatus;
    QString paymentAmount;
    QString termsAccepted;
};

// One duty of the centre.
struct s_duty_data
{
    bool uploaded = false;
    QString objectId;
    QString objectLocalId;
    QString name;
    QString dutyDesc;
    QString date;
    QString membercap;
    QString assigned;
    QString centreGuid;
    QString timetableType;
};

// One club or school.
struct s_club_data
{
    QString schoolGuid;
    QString name;
    QString desc;
    QString password;
};

// One web user of a club with its access rights.
struct s_club_user_data
{
    QString accessLevel;
    bool canDownload = false;
    bool canEditFamily = false;
    bool canEditMember = false;
    QString club;
    QString email;
    QString firstName;
    QString surname;
    bool fullAccess = false;
    QString userGuid;
    QString userId;
    QString password;
    QString seasonCreateAPI;
};

using s_member_data_extended_ptr = std::shared_ptr<s_member_data_extended>;
using s_family_data_ptr = std::shared_ptr<s_family_data>;
using s_duty_data_ptr = std::shared_ptr<s_duty_data>;
using s_club_data_ptr = std::shared_ptr<s_club_data>;
using s_club_user_data_ptr = std::shared_ptr<s_club_user_data>;
