// The animated background of the home page: one full-screen triangle whose fragment program paints
// a slowly turning field in the theme's colours. `startShader(canvas)` starts it once per canvas.
// Without WebGL 2 nothing is drawn and the page keeps its plain background. The field never draws
// while the document is hidden or prerendered; with reduced motion it is one still frame.
(function () {
  "use strict";

  var VERT = "#version 300 es\n" +
    "void main(){vec2 p=vec2(float((gl_VertexID<<1)&2),float(gl_VertexID&2));gl_Position=vec4(p*2.0-1.0,0.0,1.0);}";

  var FRAG = [
    "#version 300 es",
    "precision highp float;",
    "uniform vec2 u_res;",
    "uniform float u_time;",
    "uniform vec2 u_ptr;",
    "uniform float u_light;",
    "uniform vec4 u_oct[14];",
    "out vec4 o;",
    "float hash(vec2 p){p=fract(p*vec2(123.34,456.21));p+=dot(p,p+45.32);return fract(p.x*p.y);}",
    "float noise(vec2 p){vec2 i=floor(p),f=fract(p);vec2 u=f*f*(3.0-2.0*f);",
    "  return mix(mix(hash(i),hash(i+vec2(1,0)),u.x),mix(hash(i+vec2(0,1)),hash(i+vec2(1,1)),u.x),u.y);}",
    "mat2 rot(float a){float c=cos(a),s=sin(a);return mat2(c,-s,s,c);}",
    "void main(){",
    "  vec2 uv=(gl_FragCoord.xy-0.5*u_res)/u_res.y;",
    "  float t=u_time;",
    "  vec3 cVoid=mix(vec3(0.055),vec3(0.953,0.961,0.941),u_light);",
    "  vec3 cForest=mix(vec3(0.165,0.22,0.0),vec3(0.784,0.839,0.69),u_light);",
    "  vec3 cLime=mix(vec3(0.753,0.973,0.0),vec3(0.302,0.541,0.0),u_light);",
    // wash: two layers of value noise drifting apart, from void to forest
    "  vec2 q=uv*1.4+u_ptr*0.06;",
    "  float w=noise(q*1.7+vec2(t*0.035,-t*0.02))*0.65+noise(q*3.3-vec2(t*0.05,t*0.03))*0.35;",
    "  vec3 col=mix(cVoid,cForest,smoothstep(0.3,1.0,w)*0.7);",
    // filaments: fourteen octaves, each a thin turning wave line with a soft glow; the turn, phase
    // and brightness of each octave depend on time only and come in as uniforms
    "  vec2 p=(uv+u_ptr*0.04)*rot(t*0.03);",
    "  float f=0.0;",
    "  for(int i=0;i<14;i++){",
    "    vec4 o4=u_oct[i];",
    "    vec2 r=vec2(o4.x*p.x-o4.y*p.y,o4.y*p.x+o4.x*p.y);",
    "    float fi=float(i);",
    "    float y=sin(r.x*(1.3+fi*0.35)+o4.z)*(0.22/(1.0+fi*0.18));",
    "    float d=abs(r.y-y+(fi-6.5)*0.045);",
    "    float fade=clamp(1.6-abs(r.x)*1.0,0.0,1.0);",
    "    f+=0.0011/(d+0.0025)*fade*o4.w;",
    "  }",
    "  float glow=f*0.22+smoothstep(0.2,3.0,f)*0.18;",
    "  col+=cLime*min(glow,0.9)*(1.0-0.45*u_light);",
    // a faint ray sweeping across
    "  float ang=atan(uv.y+0.9,uv.x);",
    "  float ray=pow(max(0.0,cos(ang*3.0-t*0.12)),40.0)*smoothstep(1.6,0.0,length(uv-vec2(0.0,-0.9)));",
    "  col+=cLime*ray*0.06;",
    // lift towards the top, vignette and grain
    "  col=mix(col,cForest,smoothstep(-0.6,0.9,uv.y)*0.12);",
    "  float v=smoothstep(1.25,0.35,length(uv*vec2(0.85,1.1)));",
    "  col=mix(cVoid,col,0.35+0.65*v);",
    "  col+=(hash(gl_FragCoord.xy+fract(t)*97.0)-0.5)*0.028;",
    "  o=vec4(col,1.0);",
    "}"
  ].join("\n");

  var started = typeof WeakSet === "function" ? new WeakSet() : null;

  function reducedMotion() {
    try { return !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches); } catch (e) { return false; }
  }

  function compile(gl, type, text) {
    var s = gl.createShader(type);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
      console.error("background shader: " + gl.getShaderInfoLog(s));
      gl.deleteShader(s);
      return null;
    }
    return s;
  }

  function run(canvas) {
    var gl = null;
    try {
      gl = canvas.getContext("webgl2", { alpha: false, antialias: false, depth: false, stencil: false,
        powerPreference: "high-performance", preserveDrawingBuffer: false });
    } catch (e) { gl = null; }
    if (!gl) return;
    var vs = compile(gl, gl.VERTEX_SHADER, VERT), fs = compile(gl, gl.FRAGMENT_SHADER, FRAG);
    if (!vs || !fs) return;
    var prog = gl.createProgram();
    gl.attachShader(prog, vs);
    gl.attachShader(prog, fs);
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
      console.error("background shader: " + gl.getProgramInfoLog(prog));
      return;
    }
    gl.useProgram(prog);
    gl.bindVertexArray(gl.createVertexArray());
    var uRes = gl.getUniformLocation(prog, "u_res"), uTime = gl.getUniformLocation(prog, "u_time");
    var uPtr = gl.getUniformLocation(prog, "u_ptr"), uLight = gl.getUniformLocation(prog, "u_light");
    var uOct = gl.getUniformLocation(prog, "u_oct"), oct = new Float32Array(14 * 4);

    var still = reducedMotion();
    var root = document.documentElement;
    var ptr = [0, 0], aim = [0, 0];
    var t0 = performance.now();
    // Render scale: starts at the capped device pixel ratio and steps down while frames come slowly
    // (software rendering), so the page stays responsive.
    var quality = 1, slow = 0, lastFrame = 0, frame = 0;
    try {
      var info = gl.getExtension("WEBGL_debug_renderer_info");
      var renderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      if (/swiftshader|llvmpipe|softpipe|software/i.test(renderer)) quality = 0.5;
    } catch (e) {}

    function fit() {
      var ratio = Math.min(window.devicePixelRatio || 1, 1.75) * quality;
      var w = Math.max(1, Math.round(canvas.clientWidth * ratio)), h = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      gl.viewport(0, 0, canvas.width, canvas.height);
    }

    function draw(seconds) {
      for (var i = 0; i < 14; i++) {
        var a = i * 0.45 + seconds * 0.02 * (1 + i * 0.07), b = Math.sin(i * 1.3 + seconds * 0.4);
        oct[i * 4] = Math.cos(a);
        oct[i * 4 + 1] = Math.sin(a);
        oct[i * 4 + 2] = seconds * (0.22 + i * 0.013) + i * 1.7;
        oct[i * 4 + 3] = 0.45 + 0.55 * b * b;
      }
      gl.uniform4fv(uOct, oct);
      ptr[0] += (aim[0] - ptr[0]) * 0.045;
      ptr[1] += (aim[1] - ptr[1]) * 0.045;
      gl.uniform2f(uRes, canvas.width, canvas.height);
      gl.uniform1f(uTime, seconds);
      gl.uniform2f(uPtr, ptr[0], ptr[1]);
      gl.uniform1f(uLight, root.getAttribute("data-theme") === "light" ? 1 : 0);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    }

    function tick(now) {
      frame = 0;
      if (document.visibilityState === "hidden") return;
      if (lastFrame) {
        var dt = now - lastFrame;
        slow = dt > 45 ? slow + 1 : Math.max(0, slow - 1);
        if (slow > 12 && quality > 0.4) {
          quality = Math.max(0.4, quality * 0.75);
          slow = 0;
          fit();
        }
      }
      lastFrame = now;
      draw((now - t0) / 1000);
      frame = requestAnimationFrame(tick);
    }

    function redraw() {
      fit();
      if (still) draw(1.4);
      else if (!frame) { lastFrame = 0; frame = requestAnimationFrame(tick); }
    }

    window.addEventListener("resize", redraw);
    if (typeof ResizeObserver === "function") new ResizeObserver(redraw).observe(canvas);
    new MutationObserver(function () { if (still) draw(1.4); else draw((performance.now() - t0) / 1000); })
      .observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    window.addEventListener("pointermove", function (e) {
      aim[0] = (e.clientX / Math.max(1, window.innerWidth)) * 2 - 1;
      aim[1] = 1 - (e.clientY / Math.max(1, window.innerHeight)) * 2;
    }, { passive: true });
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState !== "hidden" && !still && !frame) { lastFrame = 0; frame = requestAnimationFrame(tick); }
    });

    fit();
    if (still) draw(1.4);
    else frame = requestAnimationFrame(tick);
  }

  window.startShader = function (canvas) {
    if (!canvas) return;
    if (started) {
      if (started.has(canvas)) return;
      started.add(canvas);
    } else {
      if (canvas.__ombrixShader) return;
      canvas.__ombrixShader = true;
    }
    var go = function () {
      if (typeof window.__ombrixWhenPaint === "function") window.__ombrixWhenPaint(function () { run(canvas); });
      else run(canvas);
    };
    // The field is decoration: it starts once the page has loaded, so that creating its context and
    // compiling its shaders (slow on a software renderer) never holds back the page's own load.
    if (document.readyState === "complete") go();
    else window.addEventListener("load", function () { setTimeout(go, 0); }, { once: true });
  };
})();
