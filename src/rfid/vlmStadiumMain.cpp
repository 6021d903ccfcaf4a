#include "rfid/vlmStadiumMain.h"

TvlmStadium *vlmStadium = nullptr;

TvlmStadium::TvlmStadium(QWidget *owner) : TReturningScreen(QStringLiteral("Stadium"), owner)
{
    setObjectName(QStringLiteral("vlmStadium"));
    if (!vlmStadium)
        vlmStadium = this;
}

TvlmStadium::~TvlmStadium()
{
    if (vlmStadium == this)
        vlmStadium = nullptr;
}
