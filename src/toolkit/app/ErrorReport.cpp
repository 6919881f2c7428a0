#include "ErrorReport.h"

#include "Error.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace toolkit {

QString withReportPeriod(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

void showErrorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    withReportPeriod(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void runReported(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Error &error) {
        showErrorReport(error.message());
    } catch (const std::exception &error) {
        showErrorReport(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showErrorReport(QString());
    }
}

} // namespace toolkit
