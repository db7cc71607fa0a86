// SPDX-License-Identifier: GPL-2.0-or-later
/* The settings dialog and its controls, by number: shared by the resource
   script, the dialog's code and the host that clicks through it. The
   resource compiler reads this file too, so it holds definitions only. */
#ifndef VELVANE_DIALOG_IDS_H
#define VELVANE_DIALOG_IDS_H

#define IDD_VELVANE_SETTINGS 9

#define IDC_SHOW_SOURCE 1005
#define IDC_COMPENSATED_NEXT 1007
#define IDC_COMPENSATED_PREV 1008
#define IDC_DENOISED 1009
#define IDC_QUALITY_EDIT 1010
#define IDC_WRITE_LOG 1011
#define IDC_LOG_PATH 1012
#define IDC_VECTOR_FILE 1013
#define IDC_VECTOR_PATH 1014
#define IDC_QUALITY_TRACKBAR 1015
#define IDC_QUALITY_UPDOWN 1016
#define IDC_READ_VECTORS 1017
#define IDC_STRENGTH_TRACKBAR 1018
#define IDC_STRENGTH_EDIT 1019
#define IDC_STRENGTH_UPDOWN 1020
#define IDC_QUALITY_LABEL 1022
#define IDC_STRENGTH_LABEL 1023
#define IDC_DRAW_NOTHING 1031
#define IDC_HALF_PIXEL 1032

#endif
