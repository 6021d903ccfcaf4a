#include "maintenance/RemoteAudioConfigForm.h"

TRemoteAudioServiceMain *RemoteAudioServiceMain = nullptr;

TRemoteAudioServiceMain::TRemoteAudioServiceMain(QWidget *owner)
    : TReturningScreen(QStringLiteral("Remote Audio"), owner)
{
    setObjectName(QStringLiteral("RemoteAudioServiceMain"));
    if (!RemoteAudioServiceMain)
        RemoteAudioServiceMain = this;
}

TRemoteAudioServiceMain::~TRemoteAudioServiceMain()
{
    if (RemoteAudioServiceMain == this)
        RemoteAudioServiceMain = nullptr;
}
