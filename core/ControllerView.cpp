#include "core/ControllerView.h"

#include "jabber/types/CJabForm.h"

void ControllerView::hand_resourceUnavailable(CSession *, const Jid &) { }

void ControllerView::slotJTDone(CJTask *) { }

void ControllerView::slotPutRegForm(const CJabForm &, QString *) { }

CJabForm ControllerView::directoryForm(const CUserInfo &)
{
    return CJabForm();
}

void ControllerView::hand_contactChanged(CSession *, CJabRosterEntry *) { }

bool ControllerView::requestUserInfo(QString)
{
    return false;
}
