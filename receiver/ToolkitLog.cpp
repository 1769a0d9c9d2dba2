/*
 * Passes the DICOM toolkit's own log messages of warning level and above to ReceiverEvents instead
 * of the console. RouteToolkitLogToErrorLog configures the toolkit log, replaces the root logger's
 * appenders with one ErrorLogAppender and sets the root level, after which the appender turns each
 * event into one report keyed by its logger name.
 */
#include "ToolkitLog.h"

#include "AppError.h"
#include "LogText.h"
#include "ReceiverEvents.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace {

namespace log4 = dcmtk::log4cplus;

class ErrorLogAppender : public log4::Appender
{
public:
    ~ErrorLogAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4::spi::InternalLoggingEvent &event) override
    {
        const QString message = EscapeControlCharacters(QString::fromLocal8Bit(event.getMessage().c_str()).trimmed());
        const QString logger = QString::fromLatin1(event.getLoggerName().c_str());
        // Peers can make the toolkit say the same thing again and again.
        ReceiverEvents().report({ErrorNumber::Dicom, QStringLiteral("haldune toolkit ") + logger,
                                 QStringLiteral("toolkit ") + logger + QLatin1Char(' ') + message, QString(), message,
                                 QStringLiteral("Said %1 times in the last %3 s: ") + RepeatedEventLog::Literal(message)});
    }
};

} // namespace

void RouteToolkitLogToErrorLog()
{
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    log4::Logger root = log4::Logger::getRoot();
    // Drops the appenders that configure installed, so toolkit messages no longer also reach
    // standard error.
    root.removeAllAppenders();
    root.addAppender(log4::SharedAppenderPtr(new ErrorLogAppender));
    root.setLogLevel(log4::WARN_LOG_LEVEL);
}
