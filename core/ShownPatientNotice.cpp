#include "ShownPatientNotice.h"

ShownPatientNotice &ShownPatientNotice::Instance()
{
    // A function-local static, built at the first call and shared by every caller.
    static ShownPatientNotice notice;
    return notice;
}
