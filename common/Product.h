#pragma once
// The product's constant texts (code page 932 bytes in the executable).
#define TOLVANE_PRODUCT_NAME "TolvaneForVNC"
#define TOLVANE_PRODUCT_TITLE "TolvaneForVNC Ⅱ"
