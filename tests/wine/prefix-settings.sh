# The settings every Wine prefix of the demo and the tests gets once it has
# been made, so that the dialog looks as it does on Windows. Run with bash as
# the Wine user, with WINEPREFIX and the rest of the Wine environment set;
# it is read from standard input, as the clone may be unreadable to that
# user:
#
#   bash -s <tests/wine/prefix-settings.sh
#
# A prefix that has these settings already is left alone; one made before
# them (a prefix kept from an earlier run) gets them. Not executable: it is
# no test of its own.
#
# - Wine's own fonts. Wine draws the caption buttons with Marlett (its "r" is
#   the close box's cross). Debian's fonts-wine puts Marlett and the rest of
#   Wine's fonts in /usr/share/wine/fonts, but Debian's Wine 8 looks for them
#   in "\??\Z:\usr\share\wine\../fonts", a path its file layer refuses
#   (STATUS_OBJECT_NAME_INVALID), so the prefix has none of them: the close
#   box shows the letter "r" in another face. The folder is named here as a
#   font path of the prefix.
# - The dialogs' face, ＭＳ Ｐゴシック (MS PGothic), is a Windows font. Wine
#   stands a monospace Japanese face in for it, wider than the proportional
#   one the templates were laid out in, and labels lose their last
#   character. IPA's proportional Gothic (fonts-ipafont-gothic) has close
#   metrics and replaces the face under both of its names, and the message
#   box's proportional MS UI Gothic as well (its last character wrapped onto
#   a line of its own).
set -eu

WINE_FONTS=/usr/share/wine/fonts
[ -f "$WINE_FONTS/marlett.ttf" ] ||
  echo "prefix-settings: no $WINE_FONTS/marlett.ttf (Debian's fonts-wine): the caption buttons will show letters" >&2

# A .reg file in UTF-16, read the same under every code page.
reg=$WINEPREFIX/drive_c/quorvane-settings.reg
{
  printf '\xff\xfe'
  iconv -f UTF-8 -t UTF-16LE <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts]
"Path"="Z:${WINE_FONTS//\//\\\\}"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS PGothic"="IPAPGothic"
"MS UI Gothic"="IPAPGothic"
EOF
} >"$reg.new"
if cmp -s "$reg.new" "$reg"; then
  rm -f "$reg.new"
  exit 0
fi
mv "$reg.new" "$reg"
# The copy in the prefix says that the settings are in; a failed import
# leaves none, so the next run tries again.
wine reg import 'C:\quorvane-settings.reg' >/dev/null 2>&1 || { rm -f "$reg"; exit 1; }
# The registry reaches the prefix's files when the server ends.
wineserver -w
