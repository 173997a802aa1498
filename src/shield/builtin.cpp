// The Shield's built-in data: the rule list used until the public lists are loaded, the base
// cosmetic style sheet, and the sites that are never filtered.
#include "shield/shield.h"

namespace ombrix::shield {

// Written in the Adblock filter syntax, one rule a line. "||adnxs.com^" covers that host and its
// subdomains, "^" standing for a separator or the end of the address; "||facebook.com/tr/" blocks
// one path and leaves the rest of the site alone. "$script" limits a rule to script requests, and
// "$domain=~github.com" switches it off on that site's pages. A line starting with "##" hides
// matching elements instead of blocking a request. Everything between the delimiters is data: a
// note inside must start with "!", since a C++ comment there would become part of the list.
const std::string_view SHIELD_CORE_RULES = R"rules(! Title: OMBRIX Shield core rules
! Ad servers, trackers and consent walls blocked before the full lists load

||doubleclick.net^
||googlesyndication.com^
||googleadservices.com^
||adservice.google.com^
||2mdn.net^
||adnxs.com^
||adsrvr.org^
||rubiconproject.com^
||pubmatic.com^
||openx.net^
||casalemedia.com^
||criteo.com^
||criteo.net^
||taboola.com^
||outbrain.com^
||amazon-adsystem.com^
||adform.net^
||smartadserver.com^
||yieldmo.com^
||sharethrough.com^
||triplelift.com^
||33across.com^
||indexww.com^
||bidswitch.net^
||contextweb.com^
||advertising.com^
||media.net^
||revcontent.com^
||mgid.com^
||zedo.com^
||adroll.com^
||moatads.com^
||serving-sys.com^
||flashtalking.com^
||teads.tv^
||yieldlab.net^
||adsafeprotected.com^
||doubleverify.com^
||lijit.com^
||sovrn.com^
||doubleclick.net^
||gumgum.com^
||undertone.com^
||spotxchange.com^
||springserve.com^
||smaato.net^
||inmobi.com^
||applovin.com^
||unityads.unity3d.com^
||vungle.com^
||chartboost.com^
||ironsrc.com^
||adcolony.com^
||startappservice.com^
||popads.net^
||popcash.net^
||propellerads.com^
||exoclick.com^
||juicyads.com^
||trafficjunky.net^
||adsterra.com^
||hilltopads.net^
||clickadu.com^
||adcash.com^
||zergnet.com^
||nativo.com^
||adblade.com^
||bidvertiser.com^
||infolinks.com^
||kargo.com^
||emxdgt.com^
||onetag-sys.com^
||adkernel.com^
||rhythmone.com^
||ads.yahoo.com^
||yieldoptimizer.com^
||adition.com^
||improvedigital.com^
||360yield.com^
||sonobi.com^
||districtm.io^
||richaudience.com^
||adhese.com^
||adtelligent.com^
||smartyads.com^
||e-planning.net^
||admixer.net^
||betweendigital.com^
||connatix.com^
||primis.tech^
||vidazoo.com^
||aniview.com^
||adpushup.com^
||ezoic.net^
||adthrive.com^
||mediavine.com^
||freewheel.tv^
||fwmrm.net^
||innovid.com^
||tremorhub.com^
||adsymptotic.com^
||lkqd.net^
||outbrainimg.com^
||taboolasyndication.com^
||google-analytics.com^
||googletagmanager.com^
||googletagservices.com^
||scorecardresearch.com^
||quantserve.com^
||quantcount.com^
||chartbeat.com^
||chartbeat.net^
||nr-data.net^
||mixpanel.com^
||segment.io^
||amplitude.com^
||heapanalytics.com^
||kissmetrics.io^
||statcounter.com^
||getclicky.com^
||histats.com^
||omtrdc.net^
||demdex.net^
||everesttech.net^
||2o7.net^
||krxd.net^
||bluekai.com^
||exelator.com^
||crwdcntrl.net^
||rlcdn.com^
||agkn.com^
||tapad.com^
||liadm.com^
||id5-sync.com^
||permutive.com^
||parsely.com^
||cxense.com^
||mc.yandex.ru^
||top-fwz1.mail.ru^
||counter.yadro.ru^
||gemius.pl^
||matomo.cloud^
||pingdom.net^
||newrelic.com^
||webtrendslive.com^
||mathtag.com^
||eyeota.net^
||lotame.com^
||owneriq.net^
||semasio.net^
||google-analytics.com^
||zeotap.com^
||media6degrees.com^
||hotjar.com^
||hotjar.io^
||fullstory.com^
||mouseflow.com^
||crazyegg.com^
||luckyorange.com^
||luckyorange.net^
||inspectlet.com^
||smartlook.com^
||clarity.ms^
||lr-ingest.io^
||sessioncam.com^
||contentsquare.net^
||quantummetric.com^
||decibelinsight.net^
||clicktale.net^
||app-measurement.com^
||appsflyer.com^
||adjust.com^
||kochava.com^
||singular.net^
||branch.io^
||tenjin.io^
||apptentive.com^
||bat.bing.com^
||ads.linkedin.com^
||analytics.twitter.com^
||ads-twitter.com^
||ct.pinterest.com^
||analytics.tiktok.com^
||tr.snapchat.com^
||sc-static.net^
||pixel.wp.com^
||px.ads.linkedin.com^
||analytics.yahoo.com^
||sp.analytics.yahoo.com^
||onesignal.com^
||pushcrew.com^
||pushengage.com^
||subscribers.com^
||pushwoosh.com^
||izooto.com^
||webpushr.com^
||aimtell.com^
||pushnami.com^
||truepush.com^
||cookielaw.org^
||onetrust.com^
||cookiebot.com^
||consensu.org^
||trustarc.com^
||usercentrics.eu^
||didomi.io^
||consentmanager.net^
||privacy-mgmt.com^
||iubenda.com^
||termly.io^
||cookieyes.com^
||osano.com^
||cookiepro.com^
||adzerk.net^
||buysellads.com^
||carbonads.net^
||yieldlove.com^
||ad.gt^
||adnuntius.com^
||bidr.io^
||creativecdn.com^
||dotomi.com^
||mookie1.com^
||turn.com^
||simpli.fi^
||sitescout.com^
||clickagy.com^
||adsco.re^
||pippio.com^
||go-mpulse.net^
||bounceexchange.com^
||facebook.com/tr/
||google.com/pagead/
||google.com/ads/
||youtube.com/api/stats/ads
||linkedin.com/px/
||twitter.com/i/adsct
||redditstatic.com/ads/
/ads.js$script
/adsbygoogle.js$script
/gpt.js$script
/prebid.js$script
/pubads_impl$script
/show_ads.js$script
/adframe.js$script
/ad-manager.js$script
/advertisement.js$script
/analytics.js$script
/gtag/js$script
/fbevents.js$script
/hotjar-$script
/clarity.js$script
/ga.js$script
/ad-banner.
/adbanner.
/banner-ad.
/ads/banner
/adserver.
/pagead/
/ad_iframe.
/ad-slot.
/tracking-pixel.
/pixel.gif?
/beacon.gif?
/__utm.gif
&ad_type=
/adlog.
/sponsors/$domain=~github.com

##iframe[src*="doubleclick.net"]
##iframe[src*="googlesyndication.com"]
##iframe[id^="google_ads_iframe"]
##ins.adsbygoogle
##div[id^="div-gpt-ad"]
##[data-ad-slot]
##[data-ad-unit]
##.ad-slot
##.ad-banner
##.adsbox
##.ad-container
##.ad-wrapper
##.advertisement
##.sponsored-ad
##.banner-ad
##div[id^="adslot"]
##.OUTBRAIN
##[id^="taboola-"]
##.trc_related_container
##.ob-widget
##amp-ad
##amp-embed[type="taboola"]
##.adthrive-ad
##[id^="ezoic-pub-ad"]
##.ad-leaderboard
##.ad-sidebar
##.ad-unit
)rules";

// A single CSS rule whose selectors also stand in the hiding part of SHIELD_CORE_RULES; that part
// is longer, with ".ad-container" and ".ad-wrapper" among those found only there. Browsers drop a
// whole rule when one selector in its comma list is invalid, so a bad addition would switch off
// every other selector here too. "display:none" takes the element out of the layout, leaving no
// gap of its own, and "!important" puts the declaration above the page's ordinary ones.
const std::string_view SHIELD_BASE_CSS = R"css(
iframe[src*="doubleclick.net"],iframe[src*="googlesyndication.com"],iframe[id^="google_ads_iframe"],
ins.adsbygoogle,div[id^="div-gpt-ad"],[data-ad-slot],[data-ad-unit],
.ad-slot,.ad-banner,.adsbox,.advertisement,.OUTBRAIN,[id^="taboola-"]
{
  display:none!important
}
)css";

namespace {
// Partner, wallet-connection and sign-in sites break when their scripts are filtered.
constexpr std::string_view kExempt[] = {
    "dwex.app",          // the partner token feed's site
    "api.dwex.app",      // and its API host
    "trenches.dwex.app", // the partner trenches site
    "ombrix.app",        // our own web site
    "robinhood.com",     // the chain operator
    "robinhoodchain.com",
    "walletconnect.com", // wallet connection service
    "walletconnect.org",
    "reown.com",         // its successor brand
    "web3modal.com",     // its connection dialog
    "web3modal.org",
    "privy.io",          // embedded-wallet sign-in
};
// Kept out of kExempt so that callers can tell these hosts from the sites named there. The entries
// are bare lower-case names without scheme or path. "youtu.be" is a domain of its own, not a
// subdomain of "youtube.com", so it needs its own entry.
constexpr std::string_view kVideoSearch[] = {"google.com", "youtube.com", "youtu.be"};
// Google's reCAPTCHA can be served from recaptcha.net in place of google.com and takes its scripts
// from gstatic.com. When these cannot load, the check does not appear and the visitor cannot get
// past the page that asks for it.
constexpr std::string_view kCaptcha[] = {"recaptcha.net", "gstatic.com"};
}  // namespace

// The arrays above are private to this file and leave it only as spans. A span takes its length
// from the array's type, so a new entry above needs no count changed here. The arrays have static
// storage, so the spans stay valid for the life of the process.
const std::span<const std::string_view> EXEMPT_HOSTS = kExempt;
const std::span<const std::string_view> VIDEO_SEARCH_HOSTS = kVideoSearch;
const std::span<const std::string_view> CAPTCHA_HOSTS = kCaptcha;
// One full host name. It lies under robinhood.com, which EXEMPT_HOSTS names too; a constant of its
// own lets a caller pick out this host from the rest of that domain.
const std::string_view FAUCET_HOST = "faucet.testnet.chain.robinhood.com";

}  // namespace ombrix::shield
