/*
 * Keeps a stored list of the announcements shown so far and opens the window when a download
 * brings one the list lacks. LoadAnnouncements requests the list, and its callback passes it to
 * AnnouncementsDownloaded, which re-reads the file into ShownList, adds the unknown ones to
 * ShownList and NewList, shows the window and writes the file back. ShownList is what gets
 * displayed and stored; NewList decides whether the window opens and which texts are bold. A
 * stored line is a byte count, a comma and the encoded key and value pairs.
 */
#include "web/vlmAnnouncements.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QColor>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QVBoxLayout>

// The destructor of the form it points to resets it, so users test it for null before use.
TvlmAnnouncementsForm *vlmAnnouncementsForm = nullptr;

namespace {

// The byte transform of this file. With these constants the blank encodes to
// 0 (stored as 1) and byte 5, which values do not hold, to 1; only bytes 14
// and 17, which values do not hold either, would encode to a line end.
constexpr quint8 AnnouncementAdd = 0x6D;
// Existing files depend on both constants: with other values their lines decode to unknown keys,
// come back without an objectID and are dropped, so old announcements would pop up again.
constexpr quint8 AnnouncementXor = 0x72;

// Entry i names the field that fieldsOf returns at i, so both orders must change together. The
// names are written to the file; a renamed key is no longer found in older lines.
const std::array<const char *, 7> AnnouncementKeys = {"objectID", "Area", "Controller", "Page",
                                                      "Content",  "Link", "ShowBanner"};

// The pointers lead into `a` itself and are valid only while that object lives.
std::array<QString *, 7> fieldsOf(s_announcement &a)
{
    return {&a.objectID, &a.Area, &a.Controller, &a.Page, &a.Content, &a.Link, &a.ShowBanner};
}

bool containsId(const QList<s_announcement> &list, const QString &id)
{
    for (const s_announcement &a : list) {
        if (a.objectID == id)
            return true;
    }
    return false;
}

// An announcement as the file can keep it: a stored line has a bound, and an
// announcement whose line were longer would be lost from the file and pop up
// again at every start. Far more than the window shows of it is kept.
s_announcement keptForStore(s_announcement a)
{
    constexpr qsizetype MostContent = 30000;
    constexpr qsizetype MostOther = 4000; // seven fields, three bytes a character at most: within the bound
    // 3 * (30000 + 6 * 4000) + 1024 is 163024; raising a limit past the line bound stops the build
    // here.
    static_assert(3 * (MostContent + 6 * MostOther) + 1024 < clFile::MaxLineLength);
    for (QString *field : fieldsOf(a)) {
        // The content is recognised by its address. The cut drops one more unit when it would
        // otherwise split a surrogate pair.
        const qsizetype most = field == &a.Content ? MostContent : MostOther;
        if (field->size() > most)
            *field = field->left(field->at(most - 1).isHighSurrogate() ? most - 1 : most);
    }
    return a;
}

} // namespace

TvlmAnnouncementsForm::TvlmAnnouncementsForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Announcements"));
    setObjectName(QStringLiteral("vlmAnnouncementsForm"));
    resize(480, 420);
    auto *layout = new QVBoxLayout(this);
    View = new QPlainTextEdit(this);
    View->setObjectName(QStringLiteral("AnnouncementView"));
    View->setReadOnly(true);
    // Comes after setReadOnly, which sets interaction flags of its own and would undo the keyboard
    // selection.
    View->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    View->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(View, 1);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TvlmAnnouncementsForm::~TvlmAnnouncementsForm()
{
    // Another form going away must leave the pointer to the one in use alone.
    if (vlmAnnouncementsForm == this)
        vlmAnnouncementsForm = nullptr;
}

// Adds, exclusive-ors, then adds one, all modulo 256: 'A' 0x41 gives 0xAE, 0xDC, 0xDD. A blank
// gives 0x8D, 0xFF, 0 and is stored as 1, so a line holds no zero byte.
quint8 TvlmAnnouncementsForm::EncodeAnnouncementByte(quint8 b)
{
    const quint8 e = quint8(quint8(quint8(b + AnnouncementAdd) ^ AnnouncementXor) + 1);
    return e == 0 ? 1 : e;
}

// Undoes the encoding from the last step back. A 1 is taken as the 0 of a blank: 0xFF, 0x8D, 0x20.
quint8 TvlmAnnouncementsForm::DecodeAnnouncementByte(quint8 b)
{
    if (b == 1)
        b = 0;
    return quint8(quint8(quint8(b - 1) ^ AnnouncementXor) - AnnouncementAdd);
}

// The count is taken before encoding but fits the encoded bytes too, as each byte becomes exactly
// one. An announcement with objectID "7" and nothing else makes a text of 62 bytes, so its line
// starts with "62,".
QByteArray TvlmAnnouncementsForm::FormatAnnouncementLine(const s_announcement &announcement)
{
    s_announcement a = announcement;
    QByteArray text;
    const std::array<QString *, 7> fields = fieldsOf(a);
    for (size_t i = 0; i < fields.size(); ++i) {
        QString value = *fields[i];
        // A bare comma would shift every key and value after it when the line is split.
        value.replace(QLatin1Char(','), WebReports::CommaToken);
        QByteArray bytes = ToAnsi(value);
        // The two bytes whose code is a line end would split the line.
        for (char &c : bytes) {
            if (EncodeAnnouncementByte(quint8(c)) == '\n' || EncodeAnnouncementByte(quint8(c)) == '\r')
                c = ' ';
        }
        text += AnnouncementKeys[i];
        text += ',';
        text += bytes;
        text += ',';
    }
    QByteArray line = QByteArray::number(text.size()) + ',';
    for (const char c : std::as_const(text))
        line += char(EncodeAnnouncementByte(quint8(c)));
    return line;
}

// Only the first comma separates the count, since encoded bytes may be commas too. A missing or
// bad count yields an empty announcement, and a count beyond the line's end is cut to what is
// there. Unknown keys are skipped, and of a repeated key the last value stays.
s_announcement TvlmAnnouncementsForm::ParseAnnouncementLine(const QByteArray &line)
{
    s_announcement a;
    const qsizetype comma = line.indexOf(',');
    if (comma < 0)
        return a;
    bool ok = false;
    qsizetype count = line.left(comma).trimmed().toLongLong(&ok);
    if (!ok || count < 0)
        count = 0;
    const QByteArray rest = line.mid(comma + 1);
    count = qMin(count, rest.size());
    QByteArray text;
    text.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        text += char(DecodeAnnouncementByte(quint8(rest.at(i))));
    const QList<QByteArray> parts = text.split(',');
    const std::array<QString *, 7> fields = fieldsOf(a);
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        for (size_t k = 0; k < AnnouncementKeys.size(); ++k) {
            if (parts.at(i) == AnnouncementKeys[k]) {
                QString value = FromAnsi(parts.at(i + 1));
                // Restored only after the split, or the commas would be taken for separators.
                WebReports::RestoreReportCommas(value);
                *fields[k] = value;
            }
        }
    }
    return a;
}

// A missing file is the normal first start and leaves the list empty. Lines without an objectID
// are dropped, and of lines with the same one the first is kept.
void TvlmAnnouncementsForm::LoadShownAnnouncements()
{
    ShownList.clear();
    const QString path = GetAnnouncementsFileName();
    if (!QFile::exists(path))
        return;
    clFile file;
    if (!file.OpenRead(path)) {
        qCWarning(lcWeb).noquote() << "announcements file not readable:" << path;
        return;
    }
    QByteArray line;
    bool first = true;
    bool valid = false;
    while (file.ReadLineString(line)) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (first) {
            first = false;
            valid = line.split(',').value(0) == "Announcements";
            if (!valid) {
                qCWarning(lcWeb).noquote() << "announcements file of another kind, read as empty:" << path;
                break;
            }
            continue;
        }
        if (line.isEmpty())
            continue;
        const s_announcement a = ParseAnnouncementLine(line);
        if (!a.objectID.isEmpty() && !containsId(ShownList, a.objectID))
            ShownList.append(a);
    }
    file.Close();
}

bool TvlmAnnouncementsForm::SaveShownAnnouncements()
{
    // LoadShownAnnouncements accepts the file only when its first line starts with this word and a
    // comma.
    QByteArray out = "Announcements,\r\n";
    for (const s_announcement &a : std::as_const(ShownList))
        out += FormatAnnouncementLine(a) + "\r\n";
    clFile file;
    if (!file.OpenCreate(GetAnnouncementsFileName()) || !file.WriteBytes(out.constData(), out.size()) ||
        !file.Close()) {
        qCWarning(lcWeb).noquote() << "announcements file not written:" << GetAnnouncementsFileName();
        return false;
    }
    return true;
}

// `checked` runs on every path: at once without a web form, otherwise after the reply, even if
// this window was destroyed meanwhile.
void TvlmAnnouncementsForm::LoadAnnouncements(std::function<void()> checked)
{
    NewList.clear();
    if (!vlmWebForm) {
        if (checked)
            checked();
        return;
    }
    const QPointer<TvlmAnnouncementsForm> self(this);
    // Off line the downloaded list is simply empty: nothing is shown.
    vlmWebForm->GetAnnouncements(QStringLiteral("desktop"), [self, checked = std::move(checked)](bool) {
        if (self && vlmWebForm)
            self->AnnouncementsDownloaded(vlmWebForm->Announcements->DownloadedAnnouncements);
        if (checked)
            checked();
    });
}

// With 1 and 2 stored and 2, 3, 3 downloaded, NewList becomes 3 and ShownList 1, 2, 3: adding to
// ShownList inside the loop also catches repeats within the download.
void TvlmAnnouncementsForm::AnnouncementsDownloaded(const QList<s_announcement> &downloaded)
{
    NewList.clear();
    LoadShownAnnouncements();
    for (const s_announcement &a : downloaded) {
        // An announcement shown before keeps its stored copy.
        if (a.objectID.isEmpty() || containsId(ShownList, a.objectID))
            continue;
        const s_announcement kept = keptForStore(a);
        NewList.append(kept);
        ShownList.append(kept);
    }
    qCInfo(lcWeb) << "announcements:" << downloaded.size() << "downloaded," << NewList.size() << "new";
    if (NewList.isEmpty())
        return;
    ShowAnnouncements();
    // Stored once the window shows, so that each announcement pops up once.
    SaveShownAnnouncements();
}

namespace {

// `most` must be at least 1. A page of 301 characters shows 300, then a blank and the ellipsis.
QString shownPart(const QString &text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype cut = most;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" \u2026");
}

} // namespace

void TvlmAnnouncementsForm::ShowAnnouncements()
{
    View->clear();
    QTextCursor cursor(View->document());
    QTextCharFormat heading;
    heading.setFontPointSize(12);
    heading.setFontWeight(QFont::Bold);
    heading.setForeground(QColor(0x15, 0x63, 0x9c));
    QTextCharFormat earlier;
    earlier.setFontFamilies({QStringLiteral("Tahoma")});
    earlier.setFontPointSize(8);
    QTextCharFormat fresh = earlier;
    fresh.setFontPointSize(10);
    fresh.setFontWeight(QFont::Bold);
    // An empty document already has one block; the first heading takes it over, so no blank line
    // stands at the top.
    auto block = [&cursor](BlockKind kind, bool first) {
        QTextBlockFormat format;
        format.setProperty(BlockKindProperty, int(kind));
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
    };
    bool first = true;
    for (const s_announcement &a : std::as_const(ShownList)) {
        block(HeadingBlock, first);
        first = false;
        // simplified() turns line breaks into blanks, which keeps the heading in a single block.
        cursor.insertText(shownPart(a.Page, MaxShownHeading).simplified(), heading);
        block(TextBlock, false);
        cursor.insertText(shownPart(a.Content, MaxShownText), containsId(NewList, a.objectID) ? fresh : earlier);
        // A fresh format, so the blank line between announcements carries no BlockKindProperty.
        QTextBlockFormat gap;
        cursor.insertBlock(gap, QTextCharFormat());
    }
    View->moveCursor(QTextCursor::Start);
    // Set before show(), as Qt does not apply a new modality to a visible window. show() returns
    // at once, so the caller goes on to save while the window is open.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    qCInfo(lcWeb) << "announcements shown:" << ShownList.size() << "listed," << NewList.size() << "new";
}
