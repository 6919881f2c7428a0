#pragma once

#include <QProgressBar>

namespace toolkit {

// A progress bar that keeps whatever position it is given. QProgressBar
// drops values outside its range; here they are kept and shown at the
// nearest end, so 200 % of an interval shows as a full bar.
class ProgressBar final : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    int position() const { return m_position; }
    void setPosition(int position);

private:
    int m_position = 0;
};

} // namespace toolkit
