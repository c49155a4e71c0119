/*
 * decimal.h - text-to-int conversion shared by the plug-in and the position
 * converter. Internal to libsatview.so (hidden).
 */
#ifndef SATVIEW_DECIMAL_H
#define SATVIEW_DECIMAL_H

/*
 * Convert as atoi does -- leading white space skipped, optional sign, decimal
 * digits up to the first other character, 0 when there are none -- but
 * saturate at INT_MAX / INT_MIN instead of leaving the overflow undefined.
 */
int satview_decimal(const char *text);

#endif /* SATVIEW_DECIMAL_H */
