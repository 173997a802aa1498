// The case table for the URL differential test: inputs parsed alone, then inputs resolved
// against several bases. Each entry is checked against Node's URL on href and every component.

const absolute = [
  // Plain special URLs and case folding
  'http://example.com', 'http://example.com/', 'HTTP://EXAMPLE.COM/A/B', 'https://Example.COM:443/x',
  'https://example.com:8443/path?q=1#frag', 'HtTpS://ExAmPlE.cOm/', 'ws://example.com/chat',
  'wss://example.com:443/chat', 'ws://example.com:80/', 'ftp://ftp.example.com:21/pub/',
  'ftp://ftp.example.com:2121/pub/', 'http://example.com:80/', 'http://example.com:8080',
  'https://example.com:80/', 'http://example.com:0/', 'http://example.com:00080/', 'http://example.com:65535/',
  'http://example.com:65536/', 'http://example.com:99999999999999999999/', 'http://example.com:-1/',
  'http://example.com:1a/', 'http://example.com:/', 'http://example.com: 80/', 'http://example.com:8 0/',
  'http://[::1]:8080/', 'https://h:0443/', 'http://example.com:80?x', 'http://example.com:80#x',
  'http://example.com:80\\x',

  // Leading/trailing C0 and space, tabs and newlines anywhere
  '  http://example.com/  ', '\u0000\u001f http://example.com/ \u0001', '\thttp://example.com/\n',
  'ht\ttp://exa\nmple.com/pa\rth?q\t=1#f\nr', 'http://example.com/a b', 'http://example.com/ a ',
  'http://example.com/\u0000x', 'http://exa mple.com/', 'http://example.com/#a b',
  'http://example.com/?a b', 'h\nt\rt\tp://x/', 'http:\t//x/', 'http://x/\t?\tq\t#\tf',
  '\u000b\u000chttp://x/\u007f',

  // Backslashes
  'http:\\\\example.com\\a\\b', 'http:/\\example.com/', 'http:\\/example.com/', 'https:\\\\x\\y?a\\b#c\\d',
  'sc:\\\\x\\y', 'sc://x\\y/z', 'http://example.com\\@evil.com/', 'http://a\\b@c/', 'file:\\\\server\\share\\f',
  'file:\\c:\\windows', 'ws:\\\\h\\p',

  // Slash handling after the scheme
  'http:example.com/', 'http:/example.com/', 'http:///example.com/', 'http:////example.com/',
  'https:/\\/\\example.com', 'http:', 'http:/', 'http://', 'http:///', 'http:?x', 'http:#x',
  'http://?', 'http://#', 'http:// /', 'http://\u0000/',

  // Dot segments
  'http://example.com/a/./b', 'http://example.com/a/../b', 'http://example.com/../../a',
  'http://example.com/a/b/..', 'http://example.com/a/b/.', 'http://example.com/a/b/../',
  'http://example.com/.', 'http://example.com/..', 'http://example.com/a/%2e/b', 'http://example.com/a/%2E%2e/b',
  'http://example.com/a/.%2e/b', 'http://example.com/a/%2e./b', 'http://example.com/a/%2e%2e',
  'http://example.com/a/...', 'http://example.com/a/.../b', 'http://example.com/a/..b/c', 'http://example.com/a/b..',
  'http://example.com/a/%2e%2f/b', 'http://example.com/./.././a', 'http://example.com/a/b/c/../../../../d',
  'http://example.com/a//b', 'http://example.com//a', 'http://example.com/a/..?q', 'http://example.com/a/.#f',
  'http://example.com/a\\..\\b', 'http://example.com/a/%2E', 'sc://h/a/../b', 'sc://h/a/./b/.', 'sc:/a/../../b',
  'sc:/./x', 'sc:/../x', 'sc:/.//p', 'sc:/..//p', 'sc:/a/..//p', 'sc://h/.//p', 'sc:a/../b', 'sc:/a/%2e%2e/b',

  // Percent-encoding in paths, queries and fragments
  'http://example.com/ü', 'http://example.com/日本語', 'http://example.com/%', 'http://example.com/%zz',
  'http://example.com/%41%42', 'http://example.com/a%2Fb', 'http://example.com/"<>`{}|',
  'http://example.com/?"<>`{}|^\'', 'sc://h/?"<>`{}|^\'', 'http://example.com/#"<>`{}|^\'',
  'http://example.com/?q=ü&r=日本', 'http://example.com/#ü', 'http://example.com/?#', 'http://example.com/?',
  'http://example.com/#', 'http://example.com/??', 'http://example.com/##', 'http://example.com/?a#b#c',
  'http://example.com/#a?b', 'http://example.com/a?b?c', 'http://example.com/\u00a0', 'http://example.com/\u200b',
  'http://example.com/😀', 'http://example.com/?😀', 'http://example.com/#😀', 'http://example.com/\ud800x',
  'http://example.com/\udfff', 'http://example.com/?\ud83d', 'http://example.com/%00', 'http://example.com/\u007f',
  'http://example.com/[]', 'http://example.com/;a=b,c', 'http://example.com/~user', 'http://example.com/a+b',
  'http://example.com/!$&\'()*+,;=:@', 'sc://h/"<>`{}', 'sc:"<>`{} \u00e9', 'sc:/ü?ü#ü',

  // Userinfo
  'http://user@example.com/', 'http://user:pass@example.com/', 'http://user:@example.com/',
  'http://:pass@example.com/', 'http://:@example.com/', 'http://@example.com/', 'http://a@b@example.com/',
  'http://a:b:c@example.com/', 'http://a:b@c:@d/', 'http://us er:pa ss@example.com/', 'http://ü:ö@example.com/',
  'http://%75ser:%70ass@example.com/', 'http://u;ser:p=ss@example.com/', 'http://u/ser@example.com/',
  'http://user@/', 'http://user@', 'http://@', 'http://@/', 'http://a@', 'http:@example.com',
  'http:/@example.com', 'http://user:pass@example.com:8080/x', 'https://user@[::1]:443/', 'ftp://anon:x@ftp.example/',
  'sc://user:pass@host/', 'sc://user@/', 'sc://@host/', 'sc://@/', 'http://a[b]@c/', 'http://a^b|c@d/',
  'http://user%40x@example.com', 'http://a@b:c@d', 'http://\u0000@example.com', 'http://user:pass@',
  'http://x:@@y/', 'http://x@:@y/',

  // Empty and odd hosts
  'http:///', 'https://:443/', 'http://:80/', 'sc://', 'sc:///', 'sc:////', 'sc://:1/', 'sc://h:/',
  'sc://h:1/', 'sc://h:65536/', 'sc://h:99999/', 'sc://a b/', 'sc://a%b/', 'sc://a%20b/', 'sc://ü/',
  'sc://ÜBER/', 'sc://a<b/', 'sc://a>b/', 'sc://a^b/', 'sc://a|b/', 'sc://a"b/', 'sc://a{b}/', 'sc://a`b/',
  'sc://a\u0001b/', 'sc://a\u007fb/', 'sc://[::1]/', 'sc://[::1]:90/', 'sc://[1:2::3]x/', 'sc://[x]/',
  'sc://1.2.3.4/', 'sc://0x7f.1/', 'sc://EXAMPLE.com/', 'http://a%2Fb/', 'http://a%3Ab/', 'http://a%40b/',
  'http://a%25b/', 'http://a%/', 'http://%30/', 'http://%2e/', 'http://a%2eb/', 'http://./', 'http://../',
  'http://.../', 'http://a..b/', 'http://.a/', 'http://a./', 'http://a_b/', 'http://a*b/', 'http://a$b/',
  'http://a&b/', 'http://a(b)/', 'http://a+b/', 'http://a,b/', 'http://a;b/', 'http://a=b/', 'http://a!b/',
  'http://a~b/', 'http://a\'b/', 'http://a"b/', 'http://a`b/', 'http://a{b/', 'http://a}b/', 'http://a<b/',
  'http://a>b/', 'http://a^b/', 'http://a|b/', 'http://a[b/', 'http://a]b/', 'http://a b/', 'http://a%00b/',
  'http://a%7Fb/', 'http://a%7Cb/', 'http://a%C3%BCb/', 'http://%C3%BC/', 'http://%FF/', 'http://%ef%bc%85/',
  'http://-a.com/', 'http://a-.com/', 'http://ab--c.com/', 'http://x'.padEnd(80, 'y') + '.com/',
  'http://' + 'a.'.repeat(130) + 'com/', 'http://localhost/', 'http://LOCALHOST:80/', 'http://a\u00adb/',

  // IPv4
  'http://127.0.0.1/', 'http://0x7f.1/', 'http://0x7F.0.0.1/', 'http://2130706433/', 'http://017700000001/',
  'http://0300.0250.0.1/', 'http://192.168.0x0.1/', 'http://1.2.3.4.5/', 'http://1.2.3.4./', 'http://1.2.3.4../',
  'http://1.2.3/', 'http://1.2/', 'http://1/', 'http://0/', 'http://0x/', 'http://0X/', 'http://00/',
  'http://0x100000000/', 'http://4294967295/', 'http://4294967296/', 'http://1.2.3.256/', 'http://1.2.65536/',
  'http://1.2.65535/', 'http://1.16777215/', 'http://1.16777216/', 'http://256.0.0.1/', 'http://1.256.0.1/',
  'http://09/', 'http://08.1/', 'http://0x1g/', 'http://0xg/', 'http://1.0x/', 'http://0x.0x.0/',
  'http://1.2.3.4a/', 'http://a.1.2.3/', 'http://1.2.3.a/', 'http://example.1/', 'http://example.0x1/',
  'http://example.0x/', 'http://example.09/', 'http://example.1./', 'http://1..2/', 'http://.1.2.3.4/',
  'http://1.2.3.4.5.6/', 'http://0.0.0.0/', 'http://255.255.255.255/', 'http://０ｘ７ｆ.１/',
  'http://%31%32%37.0.0.1/', 'http://127.0.0.1:8080/', 'http://0xffffffff/', 'http://0xffffffffff/',
  'http://999999999999999999999/', 'http://1.2.3.09/', 'http://0x7f.00000000000000001/', 'http://1.0.0.0x/',
  'http://１２７.０.０.１/', 'http://127。0。0。1/', 'file://1.2.3.4/x', 'file://0x7f.1/x', 'ws://2130706433/',
  'http://1.2.3.4%2e/',

  // IPv6
  'http://[::1]/', 'http://[::]/', 'http://[0:0:0:0:0:0:0:0]/', 'http://[0:0:0:0:0:0:0:1]/',
  'http://[1:2:3:4:5:6:7:8]/', 'http://[1:0:0:2::3:0]/', 'http://[1:0:0:0:2:0:0:3]/', 'http://[1::0:0:0:2]/',
  'http://[0:0::0:1]/', 'http://[2001:DB8::1]/', 'http://[2001:db8:0:0:1:0:0:1]/', 'http://[::ffff:1.2.3.4]/',
  'http://[::1.2.3.4]/', 'http://[::127.0.0.1]/', 'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/',
  'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[::1.2.3.256]/', 'http://[::01.2.3.4]/',
  'http://[::1.2.3.04]/', 'http://[::0.0.0.0]/', 'http://[::1.2.3.]/', 'http://[1.2.3.4]/', 'http://[::1:]/',
  'http://[:1]/', 'http://[1:]/', 'http://[1::2::3]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1:2:3:4:5:6:7::]/',
  'http://[::1:2:3:4:5:6:7]/', 'http://[12345::]/', 'http://[g::]/', 'http://[::1]x/', 'http://[::1/',
  'http://::1]/', 'http://[]/', 'http://[:]/', 'http://[::1%25eth0]/', 'http://[fe80::1%eth0]/',
  'http://[FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF]/', 'http://[0001:0002::000A]/', 'http://[a:0:0:b:0:0:0:c]/',
  'http://[a:0:0:b:0:0:c:0]/', 'http://[0:0:1:0:0:0:0:0]/', 'http://[1:0:1:0:1:0:1:0]/', 'http://[::1]:65535/',
  'http://[::1]:65536/', 'http://[::1]]/', 'http://[[::1]/', 'http://[::1] /', 'http://[ ::1]/',
  'http://[::%31]/', 'file://[::1]/x', 'ws://[1::]:80/', 'http://user@[::1]/', 'http://[::ffff:192.168.0.1]:80/',

  // IDN and Unicode hosts
  'http://bücher.example/', 'http://BÜCHER.example/', 'http://xn--bcher-kva.example/', 'http://XN--BCHER-KVA.example/',
  'http://xn--nxasmq6b.com/', 'http://παράδειγμα.δοκιμή/', 'http://例え.テスト/', 'http://例子.测试/',
  'http://пример.испытание/', 'http://münchen.de/', 'http://faß.de/', 'http://FASS.de/',
  'http://ς.gr/', 'http://Σ.gr/', 'http://☃.net/', 'http://xn--n3h.net/', 'http://😀.com/', 'http://💩.la/',
  'http://xn--ls8h.la/', 'http://ⅸ.com/', 'http://ｅｘａｍｐｌｅ.com/', 'http://ＥＸＡＭＰＬＥ.ＣＯＭ/',
  'http://example．com/', 'http://example。com/', 'http://example｡com/', 'http://a。b｡c．d/',
  'http://abc--ü.com/', 'http://ü_b.com/', 'http://ü.a..b/', 'http://ü-.com/', 'http://-ü.com/',
  'http://üb--c.com/', 'http://-ü-.com/', 'http://ü--.com/', 'http://ﬁ-Ü-ß.com/', 'http://ab--ü.com/', 'http://a-☃-b.com/',
  'http://xn--b--c-zra.com/', 'http://xn----dha.com/', 'http://ü-\u0301.com/', 'http://-\u0301ü.com/',
  'http://ü./', 'http://.ü/', 'http://xn--tda.com/',
  'http://xn--zca.com/', 'http://xn--ü.com/', 'http://a.xn--nxasmq6b/',
  'http://ü.xn--nxasmq6b/', 'http://x\u200dy.com/', 'http://x\u200cy.com/', 'http://\u0300a.com/',
  'http://a\u0300.com/', 'http://ab\u00adc.com/', 'http://\u00ad.com/', 'http://\u00ad/', 'http://a\u200b.com/',
  'http://%E2%98%83.net/', 'http://%C3%BC.com/', 'http://%C3%9C.com/', 'http://%E4%BE%8B.com/', 'http://％４１.com/',
  'http://%41.com/', 'http://a%2eb.com/', 'http://ü%.com/', 'http://ü a.com/', 'http://ü<.com/', 'http://ü%00.com/',
  'http://ü\u3000.com/', 'http://⒈.com/', 'http://\ufffd.com/', 'http://\ufeff.com/', 'http://a\ufeffb.com/',
  'http://日本語.jp/', 'http://日本語。ＪＰ/', 'http://한국.kr/', 'http://ไทย.th/', 'http://ελληνικά.gr/',
  'http://ü.' + 'a'.repeat(70) + '/', 'http://' + 'ü'.repeat(30) + '.com/', 'https://müller:geheim@bücher.example:8443/ä?ö#ü',
  'file://bücher.example/x', 'ws://bücher.example/', 'sc://bücher.example/', 'http://ı.com/', 'http://İ.com/',
  'http://שלום.com/', 'http://a.שלום/', 'http://שלום1.com/', 'http://של-ום.com/', 'http://مثال.آزمایشی/',
  'http://xn--mgbh0fb.xn--hgbk6aj7f53bba/', 'http://بـب.com/', 'http://l·l.cat/', 'http://a·b.com/', 'http://ab·.com/', 'http://a\u0640b/', 'http://שלום-/',
  'http://α͵β.com/', 'http://א׳.com/', 'http://カ・カ.jp/', 'http://a・b.jp/', 'http://٠۰.com/', 'http://xn--ll-0ea.cat/',
  'http://xn--ab-0ea.com/', 'http://xn--e28h.com/', 'http://xn--zca.de/', 'http://xn--a--hia.com/', 'http://xn--b-dha/',
  'http://xn--B-DHA/', 'http://xn--nxa/',
  'http://xn--xy-4ia.com/', 'http://xn--p1ai/',
  'http://xn--90a3ac.xn--p1ai/', 'http://xn--tda.xn--zca/', 'http://xn--9hb.com/', 'http://xn--a-bqc.com/',
  'http://xn--1-bicuf1d.com/', 'http://xn--ss-.com/', 'http://xn--tda-/', 'http://xn--e28h-/', 'http://xn---tda/', 'http://xn--4gq.com/',
  'http://\u200d.com/', 'http://a\u200d.com/', 'http://क\u094d\u200d.com/', 'http://क\u094d\u200c.com/',
  'http://a\u200cb.com/', 'http://\u0628\u200c\u0628.com/', 'http://\u0644\u200c\u0628.com/', 'http://🄰.com/',
  'http://ℌ.com/', 'http://℡.com/', 'http://½.com/', 'http://ǈ.com/', 'http://ᾈ.com/', 'http://ﷺ.com/', 'http://ｶﾞ.jp/',
  'http://가.kr/', 'http://Ꭰ.com/', 'http://Ⓐ.com/', 'http://\u2024.com/', 'http://\u2488.com/', 'http://\u2474.com/',
  'http://a\ufe52b/', 'http://a\uff0fb/', 'http://a\uff03b/', 'http://a\uff05b/', 'http://a\u2100b/', 'http://a\u3000b/',
  'http://a\u00a8b/', 'http://a\u0340b/', 'http://a\u0374b/', 'http://a\u037eb/', 'http://a\u0387b/', 'http://a\u06dd/',
  'http://a\u200eb/', 'http://a\u2060b/', 'http://a\ufe00b/', 'http://a\ufffcb/', 'http://a\u{e0001}b/',
  'http://a\u{e0100}b/', 'http://a\u{10ffff}b/', 'http://a\u{f0000}b/', 'http://a\u0378b/', 'http://a\u{1d400}b/',
  'http://a\u{1e900}b/', 'http://\u{1e900}.com/', 'http://a\u{2f800}b/', 'http://a\u0e33b/',
  'http://a\u2f00b/', 'http://a\u1806b/', 'http://a\u32ffb/',
  // Labels longer than DNS allows (the standard does not check lengths).
  'http://a' + 'b'.repeat(70) + 'ü.com/', 'http://' + 'üa'.repeat(40) + '/', 'http://' + 'a'.repeat(60) + 'üü/',
  'http://' + 'x'.repeat(300) + 'ü/', 'http://' + 'ü.'.repeat(130) + '/', 'http://' + 'ü1'.repeat(300) + '/',
  'http://ab\u0301c' + 'd'.repeat(70) + '/',
  // Labels mixing non-ASCII with ASCII that STD3 rules would refuse, deviation characters next
  // to symbols, and A-labels of such labels.
  "http://ü'/", 'http://ü{/', 'http://ß=/', 'http://ü+/', 'http://a😀=/', 'http://~😀Ａ/', 'http://ǘ+/',
  'http://xß1{/', 'http://😀ß/', 'http://ß~😀­/', 'http://-bß&ßx́~/', 'http://f1;́/', 'http://xn--\'-dha/',
  'http://xn--{-dha/', 'http://xn--=-pfa/', 'http://xn--zca1967w/', 'http://xn--~-pfa28959a/', 'http://ß‍😀/',
  'http://क्‍😀/', 'http://a‌😀/', 'http://ς😀.gr/', 'http://😀-ß/', 'http://ü-😀/', 'http://-😀-/',
  'http://localhosth`aü/', 'http://0x`&&ß/', 'http://ü0a=ü0/', 'http://a0"ß/', 'http://ß́/', 'http://ß-́ü/',
  'http://ǅ.com/', 'http://ﬁ.com/', 'http://µ.com/', 'http://Ⅻ.com/', 'http://①.com/', 'http://ｶ.jp/', 'http://㍿.jp/',

  // file: URLs
  'file:///', 'file://', 'file:', 'file:/', 'file:x', 'file:/x', 'file:///x', 'file:////x', 'file://///x',
  'file://host/x', 'file://HOST/x', 'file://localhost/x', 'file://LocalHost/x', 'file://localhost', 'file://localhost/',
  'file://localhost.example/x', 'file://host:80/x', 'file://user@host/x', 'file://:@host/x', 'file:///C:/x',
  'file:///C|/x', 'file:///c:/x', 'file://C:/x', 'file://C|/x', 'file:C:/x', 'file:/C:/x', 'file:C|x',
  'file:///C:/x/../..', 'file:///C:/../..', 'file:///C:', 'file:///C:/', 'file:///C', 'file:///CC:/x',
  'file:///C:x', 'file:///1:/x', 'file:///C:/x/./y/%2e%2e/z', 'file:///a/b/../../../c', 'file://host/C:/x',
  'file://host/C:/x/../../..', 'file://localhost/C:/x', 'file:///x?q#f', 'file://h?q', 'file://h#f',
  'file:///a b', 'file:///ü', 'file:\\\\\\C:\\x', 'file:/\\C:/x', 'file:..', 'file:.', 'file:/..', 'file:C:/../..',
  'file://[::1]/', 'file://ü/', 'file://%41/', 'file://a%20b/', 'file://1.2.3.256/', 'file://h/a/..',
  'FILE:///X', 'file:///C:/x?y#z', 'file:////C:/x', 'file://///C:/x', 'file://C:', 'file://C|',

  // Non-special and opaque paths
  'javascript:alert(1)', 'JavaScript:alert("x y")', 'javascript:void(0)', 'javascript://comment%0Aalert(1)',
  'javascript:/foo/', 'data:text/plain,hello world', 'data:,', 'data:text/html;base64,PGI+',
  'data:a b?x y#z w', 'data:a  b ', 'data:\u00e9\u0000\u007f', 'mailto:user@example.com?subject=hi there',
  'mailto:ü@example.com', 'tel:+1-555-0100', 'urn:isbn:0451450523', 'about:blank', 'about:srcdoc',
  'blob:https://example.com/550e8400-e29b-41d4-a716-446655440000', 'blob:http://example.com:8080/x',
  'blob:https://a:443/x', 'blob:file:///x', 'blob:ws://a/x', 'blob:blob:https://a/', 'blob:null/x', 'blob:',
  'blob:x', 'sc:', 'sc:x', 'sc:/x', 'sc://x', 'sc://x/', 'sc://x/y', 'sc:x/y?z#w', 'sc:?x', 'sc:#x',
  'sc:x#', 'sc:x?', 'SC:X', 'a+b-c.d:x', 'a1:x', '1a:x', '+a:x', 'a_b:x', 'a b:x', 'ü:x', ':x', ':', '',
  ' ', '#', '?', '/', '//', 'x', 'a:\t foo.com', 'git+ssh://git@github.com/a/b.git', 'chrome-extension://abc/x',
  'moz-extension://abc/x', 'ipfs://bafy/x', 'magnet:?xt=urn:btih:abc', 'web+app:x', 'view-source:http://x/',
  'sc://h/a b', 'sc://h/%zz', 'sc://h/ü', 'sc://h?a b', 'sc://h#a b', 'sc:a\\b', 'sc://h\\x/y', 'non-spec:/.//',
  'non-spec:/..//', 'non-spec:/a/..//b', 'non-spec://h/.//', 'sc:/', 'sc://', 'sc://?', 'sc://#', 'sc://h?',
  'sc://h#', 'urn:a:b:c', 'x:ü', 'x:\u2028', 'x:%', 'x:%zz',

  // A second sweep over every state: IPv6 and IPv4 corners, ports, scheme characters,
  // dot segments, drive letters, every printable ASCII in path, query and fragment, userinfo,
  // and the schemes a browser meets on its own pages.
  'http://[::1.2.3.4x]/', 'http://[::1.2.3.4.]/', 'http://[1:2:3:4:5:6:7:8%]/', 'http://[::ffff:0.0.0.0]/', 'http://[0::0]/', 'http://[::0:0]/',
  'http://[1:0::]/', 'http://[::1:0]/', 'http://[1:0:0:0:0:0:0:0]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[0:1:0:1:0:1:0:1]/', 'http://[00000::]/', 'http://[0000::]/',
  'http://[::1.2.3.4]x', 'http://[::1]:/', 'http://[::1]:0/', 'http://[::1]a/', 'http://[::1]@h/', 'http://u@[::1]@h/', 'http://[::1]?x', 'http://[::1]#x',
  'http://[::1]\\x', 'sc://[::1]\\x', 'sc://[::1', 'sc://[]/', 'sc://[::1]:x/', 'sc://a:b:c/', 'http://a:b:c/', 'http://h:1:2/',
  'http://%5B::1%5D/', 'http://[%3A%3A1]/', 'http://h/%%', 'http://h/%1', 'http://h/%G1', 'http://h/?%', 'http://h/#%', 'sc:%', 'sc:%zz%41',
  'http://1.2.3.4:0x50/', 'http://h:+80/', 'http://h:８０/', 'http://h:80 /', 'http://h:\t80/', 'http://h:8\t0/', 'http://h:0000000000080/',
  'http://h:65535', 'http://h:65535?', 'ws://h:443/', 'wss://h:80/', 'ftp://h:80/', 'ftp://h:21', 'sc://h:80/', 'sc://h:21/',
  'http://a.b.c.d.e.f/', 'http://1.2.3.4.com/', 'http://com.1.2.3.4/', 'http://1.2.3.-4/', 'http://-1.2.3.4/', 'http://1.2.3.4-/', 'http://1..3.4/',
  'http://0x100.1/', 'http://0xff.0xffffff/', 'http://0xff.0x1000000/', 'http://255.16777215/', 'http://255.255.65535/', 'http://255.255.65536/',
  'http://0.0.0x100/', 'http://00000000000000000000000001/', 'http://0x00000000000000000000000001/', 'http://01.02.03.04/', 'http://08/', 'http://0x/', 'http://0x./',
  'http://0.0x/', 'http://1.2.3.0x/', 'http://1.2.3.08/', 'http://1.2.3.0xg/', 'http://x.0x/', 'http://x.0xg/', 'http://x.08/', 'http://x.8/', 'http://x.0/', 'http://x.y0/',
  'http://1.2.3.4 /', 'http://1.2.3.4%00/', 'http://%30x7f.1/', 'http://0X7F.1/', 'http://1.2.3.4.5.com/',
  'HTTP://U:P@H.COM:81/P?Q#F', 'Http://h', 'hTtP://h', 'http\u00a0://h', 'ht tp://h', 'ht%74p://h', 'h.t-t+p://h', 'HT.TP://h', '1http://h', '-a://h', '.a://h',
  'a://', 'a:/', 'a:', 'A:', 'a://h/p', 'a://h?x', 'a://h#x', 'a://:@h', 'a://u:@h', 'a://:p@h', 'a:///p', 'a:////p', 'a:/./p', 'a:/../p', 'a:./p', 'a:../p', 'a:.', 'a:..',
  'sc://h/%2E', 'sc://h/%2e/', 'sc://h/.%2E/', 'sc://h/a/.%2e', 'sc://h/a/%2E.', 'sc:/a/b/../../../c',
  'http://h/a/b/c/./../../g', 'http://h/./g', 'http://h/g.', 'http://h/.g', 'http://h/g..', 'http://h/..g', 'http://h/../g', 'http://h/./../g', 'http://h/./g/.', 'http://h/g/./h',
  'http://h/g/../h', 'http://h/g;x=1/./y', 'http://h/g;x=1/../y', 'http://h/%2e%2E%2e', 'http://h/.../..', 'http://h/a/b%2f..%2fc',
  'file:///a/..', 'file:///a/../..', 'file:///C:/..', 'file:///C:/../../x', 'file:///c:/..', 'file:///c|/..', 'file:/C|/..', 'file:C|/..', 'file:C|', 'file:/C|', 'file://C|/..',
  'file:///C%3A/x', 'file:///C%7C/x', 'file://C%3A/x', 'file:///C:/x/..', 'file:///C:/x/../..', 'file://h/C:/..', 'file://h/C|/x', 'file:///a:/b:/..',
  'file:///ab:/..', 'file:///a|', 'file:///a|/..', 'file:///A:/', 'file:///A%3a/', 'file://a:b@c/', 'file://a@/', 'file://:@/', 'file://h:/', 'file://h:1/', 'file://[::1]:1/',
  'file://localhost:80/', 'file://localHost./', 'file://localhost./x', 'file://xn--tda/', 'file://ü./', 'file://0x7f.1/', 'file://1.2.3.4.5/', 'file://%2e/', 'file://./',
  'file://../', 'file://.../', 'file:///.', 'file:///./', 'file:///..', 'file:///../', 'file:///%2e', 'file:///%2e%2e', 'file:/.', 'file:./x', 'file:../x', 'file:x/../..',
  'file:?q', 'file:#f', 'file://?q', 'file://#f', 'file:///?q', 'file:///#f', 'file:\\\\', 'file:\\\\\\', 'file:\\\\h\\C:\\..', 'file:/\\/h/', 'file:\\/\\/h/',
  'http://h/\u0000', 'http://h/?\u0000', 'http://h/#\u0000', 'sc:\u0000', 'sc://h/\u0000', 'http://h/\u0001\u001f', 'http://h/\u0080', 'http://h/\u00ff', 'http://h/\uffff',
  'http://h/\ud83d\ude00', 'http://h/?\u00a0', 'http://h/#\u00a0', 'http://h/a\u0009b', 'http://h/a\u000bb', 'http://h/a\u000cb', 'http://h/a\u000db', 'http://h/a\u0020b',
  'http://h/"', 'http://h/?"', 'http://h/#"', 'http://h/<', 'http://h/?<', 'http://h/#<', 'http://h/>', 'http://h/`', 'http://h/?`', 'http://h/#`', 'http://h/{', 'http://h/?{',
  'http://h/#{', 'http://h/}', 'http://h/|', 'http://h/?|', 'http://h/#|', 'http://h/\\', 'sc://h/\\', 'http://h/?\\', 'http://h/#\\', 'http://h/?^', 'http://h/#^',
  'http://h/[', 'http://h/?[', 'http://h/#[', 'http://h/]', 'http://h/\'', 'http://h/?\'', 'sc://h?\'', 'http://h/#\'', 'http://h/?#?#', 'http://h/#?#', 'http://h/?&=&',
  'http://u\u0000@h/', 'http://u\u007f@h/', 'http://ü@h/', 'http://u"<>`@h/', 'http://u{}|@h/', 'http://u\\@h/', 'http://u^@h/', 'http://u[]@h/', 'http://u;=@h/',
  'http://u%@h/', 'http://u%zz@h/', 'http://u%41@h/', 'http://u!$&\'()*+,@h/', 'http://u~-._@h/', 'http://u:p:q@h/', 'http://u:p@q@h/', 'http://u@p:q@h/', 'http://:::@h/',
  'http://u:@/', 'http://u:@:80/', 'http://u@h:80@x/', 'http://u@[::1]/', 'sc://u:p@/', 'sc://u@h:1/', 'sc://:@h/',
  'about:blank#x', 'about:blank?x', 'about:BLANK', 'ABOUT:blank', 'about:/blank', 'about://blank', 'data:,a#b?c', 'data:text/html,<script>alert(1)</script>', 'data:,\u00e9',
  'javascript:alert(document.cookie)//', 'javascript:%61lert(1)', 'JAVASCRIPT:x', 'java\tscript:x', 'java\nscript:x', ' javascript:x', '\u0000javascript:x', 'javascript\u0000:x',
  'blob:https://h/uuid#f', 'blob:https://u:p@h:8080/uuid', 'blob:http://[::1]:80/x', 'blob:https://ü/x', 'blob:HTTPS://H/x', 'blob:ftp://h/x', 'blob:about:blank', 'blob:sc://h/x',
  'blob:https:h/x', 'blob:https:/h/x', 'blob: https://h/x', 'blob:%20https://h/x',

  // Other schemes that are special
  'ws://example.com', 'wss://example.com:8443/a?b#c', 'ftp://example.com', 'ftp://user:pass@example.com:21/x',
  'http:x', 'https:x', 'ws:x', 'wss:x', 'ftp:x', 'ws:/x', 'wss:\\\\x',
];

const relative = {
  'http://example.com/a/b/c?q=1#f': [
    '', ' ', '#', '#x', '?', '?y', '?y#z', '/', '//', '///', '//other/', '//other', '/x', 'x', './x', '../x',
    '../../x', '../../../../x', '.', '..', './', '../', 'x/../y', 'x/./y', '%2e', '%2e%2e', '%2E%2e/x',
    '\\x', '\\\\other\\x', '/\\other', '\\/other', 'http:x', 'http:/x', 'http://x', 'https:x', 'https:/x',
    'ws:x', 'file:x', 'sc:x', 'sc:/x', 'mailto:x', ';x', 'x;y', '?a b', '#a b', 'a b', 'ü', '日本', 'x?', 'x#',
    '\tx\n', '  /x  ', '//user:pass@other:81/x', '//[::1]/x', '//1.2.3.4/x', '//0x7f.1/', '//bücher.example',
    '//:80/', '//@host', '//h:99999', '..\\..\\x', 'http:', 'http:?q', 'http:#f', 'c:\\x', 'c:/x', 'C|/x',
    'javascript:x', '#ü', '?ü', '/./x/../y', '/%2e%2e/x', 'g;x=1/../y', 'g?y/./x', 'g#s/../x', 'x\\y\\..\\z',
  ],
  'http://user:pass@example.com:8080/a/b': [
    'x', '/x', '?q', '#f', '//other/', '//other:8080/', 'http:x', 'http://other', '', '..', '../..',
  ],
  'https://example.com': ['x', '/x', '', '..', '?q', '#f', '//h', 'http:x', 'https:x', '\\\\h\\x'],
  'http://[::1]:81/dir/': ['x', '..', '/y', '?q', '//[::2]/', 'x/..'],
  'file:///C:/dir/file': [
    'x', '/x', '//x', '//x/y', '///x', '..', '../..', '../../..', 'C:', 'D:', 'D:/x', 'D|/x', '/D:/x',
    '?q', '#f', '', '\\x', '\\\\h\\x', 'file:x', 'file:/x', 'file:D:/x', 'file:..', 'file://h/x',
    'http://h/', '.', './', '//', '/', 'C|', 'd:x', 'Ca:/x',
  ],
  'file://host/dir/file': ['x', '/x', '..', '//other/x', '///x', 'C:/x', '/C:/x', '?q', '#f', '', 'file:x', 'file:/x'],
  'file:///': ['x', '..', 'C:', 'C:/x', '//h', '?q', ''],
  'sc://host/a/b?q#f': [
    'x', '/x', '..', '.', '', '?y', '#g', '//other/x', '//', '///x', '\\x', 'sc:x',
    'sc:/x', 'sc://o', 'http:x', 'other:x', './', '/./x', '%2e%2e/x', 'a b',
  ],
  'sc:/a/b': ['x', '..', '/x', '//x', '?q', '#f', ''],
  'sc:opaque?q#f': ['', '#', '#x', '?x', 'x', '/x', '//x', 'sc:x', 'http://x/'],
  'javascript:alert(1)': ['#frag', 'x', ''],
  'data:text/plain,abc': ['#f', '?q', 'x'],
  'about:blank': ['#f', 'x', 'http://x/'],
  'ws://example.com/chat': ['x', '//h', 'ws:x', 'wss:x', '..'],
  'https://xn--bcher-kva.example/': ['ü', '//ü', '?ü', '#ü', '//☃.net/'],
};

export const urlCases = [
  ...absolute.map((input) => ({ input })),
  ...Object.entries(relative).flatMap(([base, inputs]) => inputs.map((input) => ({ input, base }))),
];

// Inputs where Node 20's URL departs from the standard's algorithm, with the standard's answer
// (href, or null for failure). Climbing above the root of a non-special path leaves the path
// [""] ("/"): the double-dot segment at the end appends an empty segment after shortening; Node
// drops the whole path when it was empty already. Node also skips UTS #46 CheckBidi and the ContextJ rule for U+200C,
// accepts A-labels whose Punycode is invalid or decodes to ASCII alone next to non-ASCII labels,
// refuses such A-labels in a domain of ASCII alone (the standard keeps that domain as it is), and
// maps with an older UTS #46 table.
export const nodeDeviations = [
  // '^' is in the path percent-encode set; an opaque path's space before '?' or '#' is encoded.
  { input: 'http://example.com/"<>`{}|^', href: 'http://example.com/%22%3C%3E%60%7B%7D|%5E' },
  { input: 'http://h/^', href: 'http://h/%5E' },
  { input: 'data:a b #x', href: 'data:a b%20#x' },
  { input: 'sc:a  ?q', href: 'sc:a %20?q' },
  { input: '../..', base: 'sc://host/a/b?q#f', href: 'sc://host/' },
  { input: '../../..', base: 'sc://host/a/b?q#f', href: 'sc://host/' },
  { input: '../..', base: 'sc:/a/b', href: 'sc:/' },
  { input: 'sc://h/a/../..', href: 'sc://h/' },
  { input: 'sc://h/..', href: 'sc://h/' },
  { input: 'sc:/..', href: 'sc:/' },
  { input: 'sc:///%2e%2e', href: 'sc:///' },
  { input: 'sc:/a/b/../../..', href: 'sc:/' },
  // Shortening a file path keeps a first segment only when it is a drive letter ("C:"), not any
  // segment whose second character is ':'.
  { input: 'file:h:81/..', href: 'file:///' },
  { input: 'file:///u:p@h/%2e%2e/', href: 'file:///' },
  { input: '/h:443/../C:', base: 'file:///', href: 'file:///C:' },
  { input: 'file:///a:b/../..', href: 'file:///' },
  // Against a base with an opaque path only a fragment resolves; Node also takes any input that
  // holds a '#' somewhere.
  { input: 'x#f', base: 'sc:x', href: null },
  { input: '/x#f', base: 'javascript:a', href: null },
  { input: '//h#f', base: 'data:a', href: null },
  // CheckBidi: a label starting with an Arabic digit, Arabic digits or Hebrew in a left-to-right
  // label, a right-to-left label starting with a digit, an ASCII label
  // starting with a digit in a domain with right-to-left labels.
  { input: 'http://١.com/', href: null },
  { input: 'http://١٢.com/', href: null },
  { input: 'http://a١.com/', href: null },
  { input: 'http://a׳.com/', href: null },
  { input: 'http://1שלום.com/', href: null },
  { input: 'http://1.שלום/', href: null },
  { input: 'http://١.٢.٣.٤/', href: null },
  // ContextJ: U+200C after a join-causing tatweel.
  { input: 'http://بـ\u200cـب.com/', href: null },
  // A-labels in a domain that also holds non-ASCII code points must be valid: "ss-", "tda-",
  // "e28h-" decode to ASCII only; "-tda" is not Punycode.
  { input: 'http://xn--ss-.ü/', href: null },
  { input: 'http://xn--tda-.ü/', href: null },
  { input: 'http://xn--e28h-.ü/', href: null },
  { input: 'http://xn---tda.ü/', href: null },
  // A domain of ASCII alone is kept, lower-cased, even where its A-labels are not valid Punycode,
  // decode to ASCII alone or to a label that is not valid; Node refuses these.
  { input: 'http://xn--/', href: 'http://xn--/' },
  { input: 'http://xn--.com/', href: 'http://xn--.com/' },
  { input: 'http://xn--a.com/', href: 'http://xn--a.com/' },
  { input: 'http://xn--ab--c.com/', href: 'http://xn--ab--c.com/' },
  { input: 'http://xn--a-ecp.ru/', href: 'http://xn--a-ecp.ru/' },
  { input: 'http://xn--0/', href: 'http://xn--0/' },
  { input: 'http://xn--9/', href: 'http://xn--9/' },
  { input: 'http://xn--zz/', href: 'http://xn--zz/' },
  { input: 'http://xn--abc/', href: 'http://xn--abc/' },
  { input: 'http://xn--a-ecp/', href: 'http://xn--a-ecp/' },
  { input: 'http://xn--ls8hv.la/', href: 'http://xn--ls8hv.la/' },
  { input: 'http://xn--1ug.com/', href: 'http://xn--1ug.com/' },
  { input: 'http://xn--xn--tda/', href: 'http://xn--xn--tda/' },
  { input: 'http://XN--/', href: 'http://xn--/' },
  { input: 'http://xn--' + 'a'.repeat(80) + '-kva/', href: 'http://xn--' + 'a'.repeat(80) + '-kva/' },
  // Today's UTS #46 table (Unicode 15.1 and later): U+1E9E maps to U+00DF, and the Hangul and
  // Khmer fillers and the Mongolian vowel separator are ignored.
  { input: 'http://ẞ.de/', href: 'http://xn--zca.de/' },
  { input: 'http://a\u1e9eb/', href: 'http://xn--ab-gia/' },
  { input: 'http://a\u180eb/', href: 'http://ab/' },
  { input: 'http://a\u3164b/', href: 'http://ab/' },
  { input: 'http://a\u115fb/', href: 'http://ab/' },
  { input: 'http://a\u17b4b/', href: 'http://ab/' },
];

export const formParseCases = [
  '', 'a', 'a=', '=a', '=', 'a=b', 'a=b&c=d', 'a=b&&c=d', '&a=b&', '&&&', 'a=b=c', 'a==b', 'a=b&a=c',
  'a+b=c+d', 'a%20b=c%20d', '%2B=%2b', 'a=%', 'a=%2', 'a=%zz', 'a=%%41', '%41%42=%43', 'ü=ö', '%C3%BC=%C3%B6',
  '%FF=%FE', '%C3=%BC', '%E2%82=x', '%F0%9F%98%80=x', 'a=😀', 'a=\ud83d\ude00', 'a=%00', 'a=b#c', 'a=b?c',
  'a=%3D%26', ' a = b ', 'a\tb=c\nd', 'a=%ef%bb%bfx', '%ef%bb%bfa=b', 'a=b;c=d', 'x=1&y=2&x=3&z', 'a=+%2B+',
  'name=J%C3%BCrgen+M%C3%BCller&city=K%C3%B6ln', 'q=%E6%97%A5%E6%9C%AC%E8%AA%9E', 'a=%C0%80', 'a=%ED%A0%80',
  'a=%F4%90%80%80', 'a=%F0%9F%98', 'a=%E2%82%AC%E2', 'a=%c3%a9', 'a=%C3%A9%', '%=%', '%%=%%', '%2=%2', '+=+', '++++',
  '=&=&=', 'a&b&c', 'a=1&a=2&a=3', 'utm_source=news&utm_medium=email&id=42', 'a=b%26c%3Dd', 'a%3Db=c',
  'redirect=https%3A%2F%2Fexample.com%2F%3Fq%3D1%23f', 'a=\u00e9\u00e8', 'a=\u{1f600}', 'x=\ufeff', 'k=v\u0000w',
  'k=%0D%0A', 'a=b+c%2Bd', 'a=b%20c+d', 'key=' + 'v'.repeat(300), 'a=%E3%81%82%E3%81%84%E3%81%86', '%61=%62',
  'a=%GG', 'a=%4', 'a=%4g', 'a=%%34%31', 'a=b&=c&d=', '&', '==', '=a=', 'a=\t', 'a==%3D',
];

export const formSerializeCases = [
  [], [['a', 'b']], [['a', '']], [['', 'b']], [['', '']], [['a b', 'c d']], [['a+b', 'c+d']],
  [['a', 'b'], ['c', 'd'], ['a', 'e']], [['=&', '&=']], [['ü', 'ö']], [['😀', '日本語']],
  [['*-._', '~!\'()']], [['%', '%20']], [['a/b?c#d', '[]{}|\\^`"<>']], [['\u0000\u0001\u007f', '\t\n\r']],
  [['$,;:@', '+']], [['abcXYZ019', 'ABCxyz019']], [['\u00a0', '\u2028']], [['a', '\ufffd']],
  [['redirect', 'https://example.com/?q=1#f']], [['q', 'café au lait']], [['a', '\ud800']], [['\udfff', 'b']],
  [['\u{10ffff}', '\u{1f600}\u{1f601}']], [['k', '\u0000']], [['k', ' ']], [['k', '  a  ']], [['k', '\r\n']],
  [['x', 'y'], ['x', 'y'], ['', ''], ['z', '']], [['utm_source', 'news'], ['id', '42']],
  [[' !"#$%&\'()*+,-./', ':;<=>?@[\\]^_`{|}~']], [['k', 'v'.repeat(300)]], [['\u00df', '\u03c2']],
];
