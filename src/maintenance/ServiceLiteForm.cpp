#include "maintenance/ServiceLiteForm.h"

TServiceLiteMain *ServiceLiteMain = nullptr;

TServiceLiteMain::TServiceLiteMain(QWidget *owner) : TReturningScreen(QStringLiteral("Service"), owner)
{
    setObjectName(QStringLiteral("ServiceLiteMain"));
    if (!ServiceLiteMain)
        ServiceLiteMain = this;
}

TServiceLiteMain::~TServiceLiteMain()
{
    if (ServiceLiteMain == this)
        ServiceLiteMain = nullptr;
}
