#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct UConverter;

// One ICU converter, for the encodings the program writes and reads through
// ICU (CP950 where its own table cannot, Big5-HKSCS). A character it
// cannot map becomes "?" and is counted, or recorded while a record is
// set. Converters are stateful and not thread-safe: one a thread, or one a
// writer.
class IcuConverter {
public:
    // Throws AppError "No converter for NAME". The characters written as
    // "?" are counted in *replaced when given, else in the converter.
    explicit IcuConverter(const char* name, quint64* replaced = nullptr);
    ~IcuConverter();
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;

    // Appends text in the converter's encoding to out. Throws AppError.
    void append(QByteArray& out, QStringView text);
    // Bytes text may take in the encoding.
    qsizetype room(QStringView text) const;
    // Writes text at p, which has room(text) bytes, for a writer with a
    // buffer of its own; returns the end. Throws AppError.
    char* encodeInto(char* p, QStringView text);
    // Invalid byte sequences become U+FFFD. Throws AppError.
    QString decode(QByteArrayView bytes);
    // The text when every byte sequence is a character of the encoding;
    // nothing when one is invalid, unassigned or cut short at the end. The
    // converter stops at such sequences from then on: one of its own.
    std::optional<QString> decodeExact(QByteArrayView bytes);

    // The characters written as "?" so far, while no record was set.
    quint64 replaced() const { return *m_replaced; }
    // While set, those characters are appended here instead of counted.
    void setRecord(QList<char32_t>* record) { m_record = record; }

private:
    friend struct IcuCallbacks;

    UConverter* m_cnv = nullptr;
    quint64 m_ownCount = 0;
    quint64* m_replaced = &m_ownCount;
    QList<char32_t>* m_record = nullptr;
};
