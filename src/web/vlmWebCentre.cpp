// The centre's data of the web client: the centre list, the centre
// options, and the start-up step that
// matches the centre, loads the local copies and downloads the centre's data
// behind the client's status window.

#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace {

// The centre options record by reply key, in table order.
const std::array<std::pair<const char *, QString s_centre_options::*>, 25> &centreOptionKeys()
{
    using O = s_centre_options;
    // The array size has to equal the number of rows. A spare slot would be filled with a null key
    // and a null member pointer, which the search in centreOptionsJSONStartElement would then go
    // through like the others.
    static const std::array<std::pair<const char *, QString O::*>, 25> keys{{
        {"id", &O::id},
        {"autoNumber", &O::autoNumber},
        {"excludePb", &O::excludePb},
        {"mobilePin", &O::mobilePin},
        {"centreAdminEmail", &O::centreAdminEmail},
        {"fiveCentSMSPassword", &O::fiveCentSMSPassword},
        {"familyAthleteCap", &O::familyAthleteCap},
        {"payPalFee", &O::payPalFee},
        {"hVFee", &O::hVFee},
        {"phoneNumber", &O::phoneNumber},
        {"physicalAddress", &O::physicalAddress},
        {"postalAddress", &O::postalAddress},
        {"contactPerson", &O::contactPerson},
        {"ageGroupUpdateDate", &O::ageGroupUpdateDate},
        {"historyTableMoveDate", &O::historyTableMoveDate},
        {"paypalPayments", &O::paypalPayments},
        {"paypalEmail", &O::paypalEmail},
        {"startingMemberNumber", &O::startingMemberNumber},
        {"currentSequence", &O::currentSequence},
        {"imgNumberType", &O::imgNumberType},
        {"imgClubUpdate", &O::imgClubUpdate},
        {"showPositions", &O::showPositions},
        {"equalPB", &O::equalPB},
        {"allowMemberImport", &O::allowMemberImport},
        {"AllowCalendarAPI", &O::AllowCalendarAPI},
    }};
    return keys;
}

} // namespace

// ---- centre list --------------------------------------------------------------

void TvlmWebForm::GetCentreList(TWebCallback done)
{
    // A request still under way is dropped first, because the old and the new reply would fill the
    // same reader and lists.
    if (!centreJSON->Idle())
        ResetRequest(centreJSON);
    CentreReader.FirstElement = true;
    // A reply without centres leaves the lists of an earlier one; the count
    // says how many of them this reply gave.
    CentreCount = 0;
    centreJSON->OtherHeaders = {
        {QByteArrayLiteral("Authorization"), (TRegForm ? TRegForm->WebAuthorization : QStringLiteral("582")).toUtf8()}};
    SendRequest(centreJSON, false, WebUrl(QStringLiteral("centrelist/getcentrelist/")), nullptr, std::move(done));
}

void TvlmWebForm::centreJSONStartElement(const QString &name)
{
    // The three centre handlers only add CentreReader to the event. Members, personal bests and
    // records take the same path with readers of their own.
    ColumnListStartElement(CentreReader, name);
}

void TvlmWebForm::centreJSONCharacters(const QString &text)
{
    ColumnListCharacters(CentreReader, text);
}

void TvlmWebForm::centreJSONEndElement(const QString &name)
{
    ColumnListEndElement(CentreReader, name);
}

// ---- centre options -------------------------------------------------------------

void TvlmWebForm::GetCentreOptions(const QString &centreGuid, TWebCallback done)
{
    if (!centreOptionsJSON->Idle())
        ResetRequest(centreOptionsJSON);
    // OptionField points at the option whose value is being read and is null at other times, so
    // text without a known key has nowhere to go.
    OptionField = nullptr;
    auto finish = [this](bool ok, const QString &failure) {
        OptionField = nullptr;
        // A body of bare null counts as success even when ok is false: nothing is saved,
        // LastErrorText stays as it was and the result is true.
        const bool nullBody = centreOptionsJSON->TransferredData.trimmed() == "null";
        bool result = true;
        if (ok && !nullBody) {
            if (vlmMemberDataForm)
                vlmMemberDataForm->SaveCentreOptions();
        } else if (!ok && !nullBody) {
            LastErrorText = failure;
            result = false;
        }
        // Called after a failure as well. The options are written while the reply is read, so one
        // that breaks off halfway may already have changed some of them.
        if (CentreOptionsChanged)
            CentreOptionsChanged();
        return result;
    };
    SendRequest(centreOptionsJSON, false, WebUrl(QStringLiteral("centrelist/getcentreoptions/"), {centreGuid}),
                std::move(finish), std::move(done));
}

void TvlmWebForm::centreOptionsJSONStartElement(const QString &name)
{
    OptionField = nullptr;
    for (const auto &[key, field] : centreOptionKeys()) {
        if (name == QLatin1String(key)) {
            // Points straight into CentreOptions: there is no scratch copy, and an option that the
            // reply leaves out keeps its earlier value.
            OptionField = &(CentreOptions.*field);
            return;
        }
    }
}

void TvlmWebForm::centreOptionsJSONCharacters(const QString &text)
{
    if (!OptionField)
        return;
    QString value = text;
    CleanJsonValue(value);
    *OptionField = value;
}

void TvlmWebForm::centreOptionsJSONEndElement(const QString &)
{
    OptionField = nullptr;
}

// ---- start-up ---------------------------------------------------------------------

void TvlmWebForm::StartWebSync()
{
    // The screens that run this again on opening may do so while it waits.
    if (WebSyncRunning)
        return;
    // Set before the question below, because a message box runs its own event loop, in which this
    // method can be called again.
    WebSyncRunning = true;
    // The form can be destroyed while the message box or the wait loop handles events. The pointer
    // then turns null, which is checked before members are used again.
    const QPointer<TvlmWebForm> self(this);
    const auto end = [self] {
        if (self)
            self->WebSyncRunning = false;
    };

    if (TRegForm && !TRegForm->InitialWebSetup) {
        const int answer = DialogGateway::message(
            QStringLiteral("Please enter your Centre ID and Password for automated syncing with Tallora\n\n"
                           "Press Cancel to skip this step."),
            QStringLiteral("Velmora"), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
            DialogGateway::Icon::Question);
        // OK opens the login tab and ends this run before the local copies are loaded.
        // InitialWebSetup is not set here, so the question returns until something else sets it;
        // Cancel sets it and carries on below.
        if (answer == QMessageBox::Ok) {
            if (ShowLoginTab)
                ShowLoginTab();
            end();
            return;
        }
        TRegForm->SetInitialWebSetup(true);
    }

    bool listRan = false;
    bool listOk = false;
    if (TRegForm && TRegForm->AutoWebSync) {
        listRan = true;
        // The centre decides which data folder the local copies come from,
        // so the list is awaited; the request's own time-out bounds the wait.
        bool finished = false;
        QEventLoop loop;
        GetCentreList([&finished, &listOk, &loop](bool ok) {
            finished = true;
            listOk = ok;
            loop.quit();
        });
        // The callback may already have run inside GetCentreList. A quit sent before exec has no
        // effect, so without this test the loop would wait for an answer that has already come.
        if (!finished)
            loop.exec();
        if (!self)
            return;
        if (!listOk) {
            ShowWebError();
        } else {
            const QString guid = TRegForm->CentreGUID;
            // CentreCount is the limit because the lists may still hold rows of an earlier reply.
            // With five old rows and a count of 3, only rows 0 to 2 are compared.
            for (qsizetype i = 0; i < CentreCount && i < ColumnLists[2].size(); ++i) {
                if (ColumnLists[2].at(i) != guid)
                    continue;
                // The lists run in parallel, one row for each centre: name, ID, GUID and season.
                // value() gives an empty text where a list is shorter, while at() would be out of
                // range.
                TRegForm->SetCentreName(ColumnLists[0].value(i));
                TRegForm->SetCentreID(ColumnLists[1].value(i));
                TRegForm->SetCentreGUID(ColumnLists[2].value(i));
                TRegForm->SetCentreSeason(ColumnLists[3].value(i));
            }
        }
    }

    // Also reached when the list failed or automatic syncing is off, so the local copies are
    // loaded without a connection too. It has to follow the match above, which settles the centre.
    LoadLocalDataFiles();
    Events->LoadEventCache();
    Events->LoadEventResultCache();

    if (listRan && listOk && CentreCount > 0)
        StartLoadWebData();
    end();
}

void TvlmWebForm::StartLoadWebData()
{
    // The timer is started first because exec does not return until the window closes. It fires
    // inside the event loop of exec, and the downloads then run behind the open window.
    TimerLoadWebData->start();
    qCInfo(lcWeb) << "status window shown";
    exec();
}

void TvlmWebForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TvlmWebForm::FormShow()
{
    SetStatusText(QString());
}

void TvlmWebForm::TimerLoadWebDataTimer()
{
    // One start of the timer stands for one load; left running, it could begin a second chain
    // beside the first.
    TimerLoadWebData->stop();
    LastErrorText.clear();
    if (!TRegForm || !TRegForm->InitialWebSetup) {
        FinishLoadWebData(false);
        return;
    }
    SetStatusText(QStringLiteral("Connecting..."));
    // The member, personal best, record and event lists all use this copy, so they ask for the
    // same centre even if the registration changes during the load.
    const QString guid = TRegForm->CentreGUID;
    const QPointer<TvlmWebForm> self(this);
    // Each step starts the next from its callback; the first that fails
    // ends the chain.
    GetEventTypes([self, guid](bool ok) {
        if (!self)
            return;
        if (!ok)
            return self->FinishLoadWebData(false);
        self->GetMemberList(guid, [self, guid](bool ok) {
            if (!self)
                return;
            if (!ok)
                return self->FinishLoadWebData(false);
            self->GetPBList(guid, [self, guid](bool ok) {
                if (!self)
                    return;
                if (!ok)
                    return self->FinishLoadWebData(false);
                self->GetCentreRecordList(guid, [self, guid](bool ok) {
                    if (!self)
                        return;
                    if (!ok)
                        return self->FinishLoadWebData(false);
                    self->Events->LoadEventList(guid, [self](bool ok) {
                        if (!self)
                            return;
                        // StartWebSync read this cache before the new event list arrived, so it is
                        // read again.
                        if (ok)
                            self->Events->LoadEventResultCache();
                        // The event list does not decide the load.
                        self->FinishLoadWebData(true);
                    });
                });
            });
        });
    });
}

void TvlmWebForm::FinishLoadWebData(bool ok)
{
    // Only a completed load confirms the password. A failure is shown only once the initial set-up
    // is done; without it the window closes with no message.
    if (ok && TRegForm)
        TRegForm->SetCorrectPassword(TRegForm->GetPassword());
    else if (!ok && TRegForm && TRegForm->InitialWebSetup)
        ShowWebError();
    qCInfo(lcWeb) << "status window closed" << (ok ? "after the load" : "after a failure");
    // The user may have closed the window while the chain was still running. exec has then
    // returned already, and there is nothing left to close.
    if (isVisible())
        done(ok ? QDialog::Accepted : QDialog::Rejected);
}
