/* The effect's three texts, in UTF-8, under their string-table IDs. Shared by
   the resource script of the Windows module and the native stand-in for
   string loading, so both carry the same words. Plain C preprocessor only:
   the resource compiler reads this file too. */
#ifndef MIROL_EFFECT_TEXTS_H
#define MIROL_EFFECT_TEXTS_H

#define IDS_EFFECT_NAME 101
#define IDS_GROUP_NAME 102
#define IDS_DESCRIPTION 103

#define TEXT_EFFECT_NAME "翻頁-底片"
#define TEXT_GROUP_NAME "底片"
#define TEXT_DESCRIPTION "Va 被條狀地從表面除下，剝落到一角。"

#endif
