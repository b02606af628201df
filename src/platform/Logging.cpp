/*
 * Defines the two categories once; QtWarningMsg leaves debug and info off.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcScan, "kelvo.scan", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSidecar, "kelvo.sidecar", QtWarningMsg)
