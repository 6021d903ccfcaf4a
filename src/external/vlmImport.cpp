#include "external/vlmImport.h"

TvlmImportForm *vlmImportForm = nullptr;

TvlmImportForm::TvlmImportForm(QWidget *owner) : TReturningScreen(QStringLiteral("File Reader"), owner)
{
    setObjectName(QStringLiteral("vlmImportForm"));
    if (!vlmImportForm)
        vlmImportForm = this;
}

TvlmImportForm::~TvlmImportForm()
{
    if (vlmImportForm == this)
        vlmImportForm = nullptr;
}
