// The queue: what previous, next, repeat, shuffle and auto-advance walk. By
// default the playlist's entries, in document order; another view (a
// library) hands its own list to queue.use({items, current, play, show}):
// items() the items in the order shown, current() the index of the one
// playing (-1 for none), play(item) starts one, show(item) brings it into
// view. queue.use() goes back to the playlist.
const queue=(()=>{
  const playlist={
    items:entries,
    current:()=>entries().findIndex(e=>e.classList.contains('on')),
    play:li=>playTrack(li),
    show:li=>li.scrollIntoView({block:'nearest'}),
  };
  let list=playlist,repeat='off',shuffle=false,order=[];
  const listeners=[];
  const changed=()=>{for(const f of listeners)f()};
  // The items in a random order, `first` (if any) at its head.
  function shuffled(items,first){
    const rest=items.filter(x=>x!==first);
    for(let i=rest.length-1;i>0;i--){const j=Math.floor(Math.random()*(i+1));[rest[i],rest[j]]=[rest[j],rest[i]]}
    return first?[first,...rest]:rest;
  }
  // The item `by` places away from the current one, or null; past either end
  // only when `wrap`.
  function neighbour(by,wrap){
    const items=list.items(),i=list.current(),cur=items[i];
    if(!items.length)return null;
    if(shuffle){
      // A set: a library's queue holds thousands of items.
      const have=new Set(items),fresh=order.length===items.length&&order.every(x=>have.has(x));
      if(!fresh||(cur&&!order.includes(cur)))order=shuffled(items,cur);
      let k=cur?order.indexOf(cur)+by:by>0?0:-1;
      if(k<0||k>=order.length){if(!wrap)return null;k=(k+order.length)%order.length}
      return order[k];
    }
    let k=i+by;
    if(k<0||k>=items.length){if(!wrap||i<0)return i<0&&by>0?items[0]:null;k=(k+items.length)%items.length}
    return items[k];
  }
  function go(item){
    if(!item)return false;
    list.play(item);
    if(list.show)list.show(item);
    return true;
  }
  return {
    next:()=>go(neighbour(1,repeat==='all')),
    previous:()=>go(neighbour(-1,repeat==='all')),
    // The end of a track: the next one, round to the first under "repeat
    // all"; nothing after the last, or when no item is current.
    ended(){if(list.current()>=0)go(neighbour(1,repeat==='all'))},
    // What repeats: 'off', 'all' or 'one' (the element's own loop, which
    // demo mode sets too).
    get repeat(){return audio.loop?'one':repeat},
    setRepeat(mode){
      if(!['off','all','one'].includes(mode))return;
      repeat=mode;
      audio.loop=mode==='one';
      changed();
    },
    // Whether the listener chose to repeat one track (demo mode's loop aside).
    repeatsOne:()=>repeat==='one',
    get shuffle(){return shuffle},
    setShuffle(on){shuffle=!!on;order=[];changed()},
    use(other){list=other||playlist;order=[];changed()},
    onChange(f){listeners.push(f)},
  };
})();
// Volume and mute, remembered per page path like the other settings.
// The bar shows a change at once, before the element's event.
let showVolume=()=>{};
function setVolume(v){
  audio.volume=Math.min(1,Math.max(0,Math.round(v*100)/100));
  remember('volume',String(audio.volume));
  showVolume();
}
const volumeBy=d=>{if(audio.muted)setMuted(false);setVolume(audio.volume+d)};
function setMuted(on){audio.muted=on;remember('muted',on?'1':'0');showVolume()}
function toggleMute(){setMuted(!audio.muted)}
(()=>{
  let v=null,m=null;
  try{v=localStorage.getItem('mp3-volume:'+location.pathname);m=localStorage.getItem('mp3-muted:'+location.pathname)}catch(e){}
  if(v!==null&&v.trim()!==''&&Number.isFinite(Number(v)))audio.volume=Math.min(1,Math.max(0,Number(v)));
  if(m==='1')audio.muted=true;
})();
// The now-playing bar, fixed at the top of the window over the room the
// page leaves for it. It is put before the skin picker once the document is
// parsed, so that the picker stays the body's last child.
const nowBar=(()=>{
  const bar=document.createElement('div');
  bar.id='bar';
  bar.setAttribute('role','region');
  bar.setAttribute('aria-label','Player');
  bar.innerHTML='<div class="bar-skip"><button type="button" id="barPrev" aria-label="Previous">⏮</button>'+
    '<button type="button" id="barPlay" aria-label="Play">▶</button><button type="button" id="barNext" aria-label="Next">⏭</button></div>'+
    '<div id="barTitle"></div><div id="barTime"></div>'+
    '<div id="barSeek" class="bar-slider" role="slider" tabindex="0" aria-label="Seek"></div>'+
    '<div class="bar-more"><button type="button" id="barRepeat">🔁</button>'+
    '<button type="button" id="barShuffle" aria-label="Shuffle" aria-pressed="false">🔀</button>'+
    '<button type="button" id="barMute" aria-label="Mute" aria-pressed="false">🔊</button>'+
    '<div id="barVol" class="bar-slider" role="slider" tabindex="0" aria-label="Volume"></div></div>';
  const part=id=>bar.querySelector('#'+id);
  const title=part('barTitle'),time=part('barTime'),seek=part('barSeek'),vol=part('barVol');
  const play=part('barPlay'),repeatBtn=part('barRepeat'),shuffleBtn=part('barShuffle'),mute=part('barMute');
  // m:ss, or h:mm:ss from an hour on; what is not a finite time reads 0:00.
  const clock=s=>{
    s=Number.isFinite(s)&&s>0?Math.floor(s):0;
    const h=Math.floor(s/3600),m=Math.floor(s/60)%60,x=String(s%60).padStart(2,'0');
    return h?h+':'+String(m).padStart(2,'0')+':'+x:m+':'+x;
  };
  // A slider of the bar: a click or a drag sets it (`set` once, on release,
  // when `live` is false), the arrows step it, Page Up and Down by `page`,
  // Home and End to its ends. `range()` gives [max, value]; max 0 disables it.
  function slider(el,{range,set,step,page,text,live}){
    let held=null;
    const draw=v=>{
      const [max,value]=range(),at=held===null?value:v;
      el.style.setProperty('--p',(max>0?Math.min(100,Math.max(0,at/max*100)):0)+'%');
      el.setAttribute('aria-valuemin','0');
      el.setAttribute('aria-valuemax',String(Math.round(max*100)/100));
      el.setAttribute('aria-valuenow',String(Math.round(at*100)/100));
      el.setAttribute('aria-valuetext',text(at,max));
      el.setAttribute('aria-disabled',String(!(max>0)));
    };
    const at=e=>{
      const r=el.getBoundingClientRect(),[max]=range();
      return max*Math.min(1,Math.max(0,(e.clientX-r.left)/r.width));
    };
    el.addEventListener('pointerdown',e=>{
      if(e.button!==0||!(range()[0]>0))return;
      e.preventDefault();
      el.focus();
      el.setPointerCapture(e.pointerId);
      held=at(e);
      if(live)set(held);
      draw(held);
    });
    el.addEventListener('pointermove',e=>{
      if(held===null)return;
      held=at(e);
      if(live)set(held);
      draw(held);
    });
    const release=e=>{
      if(held===null)return;
      const v=held;
      held=null;
      if(e.type==='pointerup')set(v);
      draw();
    };
    el.addEventListener('pointerup',release);
    el.addEventListener('pointercancel',release);
    el.addEventListener('keydown',e=>{
      const [max,value]=range();
      const to={arrowleft:value-step,arrowdown:value-step,arrowright:value+step,arrowup:value+step,
        pagedown:value-page,pageup:value+page,home:0,end:max}[(e.key||'').toLowerCase()];
      if(to===undefined||e.ctrlKey||e.altKey||e.metaKey)return;
      // Taken here, so the page's own keys leave it alone.
      e.preventDefault();
      if(max>0)set(Math.min(max,Math.max(0,to)));
      draw();
    });
    return draw;
  }
  const length=()=>Number.isFinite(audio.duration)&&audio.src?audio.duration:0;
  const drawSeek=slider(seek,{range:()=>[length(),audio.currentTime],set:seekTo,step:5,page:30,
    text:(v,max)=>clock(v)+' of '+clock(max)});
  const drawVol=slider(vol,{range:()=>[1,audio.muted?0:audio.volume],set:v=>{if(audio.muted)setMuted(false);setVolume(v)},
    step:0.05,page:0.2,live:true,text:v=>Math.round(v*100)+' %'});
  function showTime(){
    time.textContent=clock(audio.src?audio.currentTime:0)+' / '+clock(length());
    drawSeek();
  }
  function showTitle(){
    const text=now.title?now.title+(now.artist?' — '+now.artist:''):$('#track').textContent;
    title.textContent=text;
    title.title=text;
  }
  function showState(){
    play.textContent=playing?'⏸':'▶';
    play.setAttribute('aria-label',playing?'Pause':'Play');
    const r=queue.repeat;
    repeatBtn.textContent=r==='one'?'🔂':'🔁';
    repeatBtn.setAttribute('aria-label','Repeat: '+r);
    repeatBtn.setAttribute('aria-pressed',String(r!=='off'));
    shuffleBtn.setAttribute('aria-pressed',String(queue.shuffle));
    mute.textContent=audio.muted||audio.volume===0?'🔇':'🔊';
    mute.setAttribute('aria-pressed',String(audio.muted));
    drawVol();
  }
  part('barPrev').onclick=()=>queue.previous();
  part('barNext').onclick=()=>queue.next();
  play.onclick=toggle;
  repeatBtn.onclick=()=>queue.setRepeat({off:'all',all:'one',one:'off'}[queue.repeat]);
  shuffleBtn.onclick=()=>queue.setShuffle(!queue.shuffle);
  mute.onclick=toggleMute;
  queue.onChange(showState);
  showVolume=showState;
  for(const e of ['timeupdate','durationchange','loadedmetadata','seeking','seeked','emptied'])audio.addEventListener(e,showTime);
  for(const e of ['play','pause','ended','error','volumechange','loadstart'])audio.addEventListener(e,showState);
  // The play button's glyph and the track text are where the player says
  // what it plays and whether it plays; the bar follows them.
  new MutationObserver(showState).observe($('#play'),{childList:true,characterData:true,subtree:true});
  new MutationObserver(showTitle).observe($('#track'),{childList:true,characterData:true,subtree:true});
  showTitle();
  showTime();
  showState();
  const place=()=>document.body.insertBefore(bar,document.getElementById('skin-picker'));
  if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',place,{once:true});
  else place();
  return bar;
})();
