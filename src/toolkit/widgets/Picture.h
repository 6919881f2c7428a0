#pragma once

#include <QLabel>

namespace toolkit {

// A picture drawn at its natural size from its top-left corner, clipped to
// the control and never stretched. On a high-density screen it shows the
// file's "@2x" variant where there is one, so the artwork stays sharp.
class Picture final : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource)
public:
    explicit Picture(QWidget *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &fileName);

private:
    QString m_source;
};

} // namespace toolkit
