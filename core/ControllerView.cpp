/*
 * Supplies empty defaults: calls are ignored, and the form returned is default-constructed.
 */
#include "core/ControllerView.h"

#include "jabber/types/CJabForm.h"

void ControllerView::slotJTDone(CJTask *) { }

void ControllerView::slotPutRegForm(const CJabForm &, QString *) { }

CJabForm ControllerView::directoryForm(const CUserInfo &)
{
    return CJabForm();
}
