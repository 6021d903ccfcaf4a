#pragma once

#include <QString>

#include <utility>

// A text field that is empty in most records: one pointer in the record
// (null when empty), the QString itself on the heap only when the field is
// filled. A big centre's members leave most of their fields empty, and an
// empty QString still takes 24 bytes in every record. Reads as the QString
// it holds; a copy shares the text as a QString copy does.
class TCompactText
{
  public:
    TCompactText() noexcept = default;
    TCompactText(const QString &text) : m_text(text.isEmpty() ? nullptr : new QString(text)) {}
    TCompactText(QString &&text) : m_text(text.isEmpty() ? nullptr : new QString(std::move(text))) {}
    TCompactText(const TCompactText &other) : m_text(other.m_text ? new QString(*other.m_text) : nullptr) {}
    TCompactText(TCompactText &&other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    ~TCompactText() { delete m_text; }

    TCompactText &operator=(const TCompactText &other)
    {
        if (this != &other)
            assign(other.text());
        return *this;
    }
    TCompactText &operator=(TCompactText &&other) noexcept
    {
        if (this != &other) {
            delete m_text;
            m_text = std::exchange(other.m_text, nullptr);
        }
        return *this;
    }
    TCompactText &operator=(const QString &text)
    {
        assign(text);
        return *this;
    }
    TCompactText &operator=(QString &&text)
    {
        if (text.isEmpty())
            clear();
        else if (m_text)
            *m_text = std::move(text);
        else
            m_text = new QString(std::move(text));
        return *this;
    }

    // An empty field reads as a null QString.
    const QString &text() const { return m_text ? *m_text : empty(); }
    operator const QString &() const { return text(); }

    bool isEmpty() const { return m_text == nullptr; }
    void clear()
    {
        delete m_text;
        m_text = nullptr;
    }

    friend bool operator==(const TCompactText &a, const TCompactText &b) { return a.text() == b.text(); }
    friend bool operator==(const TCompactText &a, const QString &b) { return a.text() == b; }

  private:
    static const QString &empty()
    {
        static const QString none;
        return none;
    }
    void assign(const QString &text)
    {
        if (text.isEmpty())
            clear();
        else if (m_text)
            *m_text = text;
        else
            m_text = new QString(text);
    }

    QString *m_text = nullptr;
};
