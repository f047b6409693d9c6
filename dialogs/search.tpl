<!-- One web-search result; the dialog repeats this for every result of the page. -->
<table width="100%" cellspacing="0" cellpadding="2"><tr><td width="28" valign="top"><b>#num#.</b></td>
<td><a href="#clickurl#"><b>#title#</b></a><br>
#description#<br>
<font color="#1a7f37">#url#</font> <!-- #bidprice# #cid# --></td></tr></table>
